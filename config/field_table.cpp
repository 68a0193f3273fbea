/*
 * Builds the table of configuration fields once, on first use, and hands out read-only views of
 * it. BuildFields appends the SIM row, then the inputs, then the outputs; for each field a
 * RowWriter joins the row's label and section with an image place measured by ImagePlaces, a check
 * step and an accessor into PageValues. CheckOrder sorts pointers into that same table, and the
 * row functions cut slices out of it by position, so the order and number of appended fields must
 * agree with the counts in the header.
 */
#include "config/field_table.h"

#include "config/config_image.h"

#include <algorithm>
#include <cstdint>

namespace korva {

namespace {

// An item's position is the index held in PageValues: 0 reads "Off", 1 reads "On". Reordering the
// items would change what an index means.
const std::vector<std::string> kOffOn{"Off", "On"};
const std::vector<std::string> kNoNc{"NO", "NC"};
const std::vector<std::string> kStability{"Monostab.", "Bistab."};

// Places are taken from the image's typed view, the one the encoder and the decoder use.
class ImagePlaces {
    // Only lends the members addresses to measure from. It must stay declared before Layout, whose
    // initializer takes a view of it.
    ImageBytes Blank{};

public:
    // Member is deduced as the full type, so for a char array sizeof gives the whole slot and not
    // the size of a pointer.
    template <typename Member> ImagePlace Bytes(const Member& member) const {
        return {OffsetOf(&member), sizeof(Member), ImagePlace::kWholeBytes};
    }
    ImagePlace Bit(const std::uint8_t& byte, int bit) const { return {OffsetOf(&byte), 1, bit}; }

    const ConfigImageLayout& Layout = korva::Layout(Blank);

private:
    // The member must be reached through this object's own Layout, as the distance is taken from
    // the start of Blank.
    std::size_t OffsetOf(const void* member) const {
        return static_cast<std::size_t>(static_cast<const std::uint8_t*>(member) - Blank.data());
    }
};

// The encoder's steps: all fields of one step, channel by channel, before the next step.
enum CheckStep : int {
    // The numeric order is the sort key of CheckOrder, so moving an enumerator changes which error
    // is met first. With a bad "Max. SMS" on input 1 and a bad "Time to Alarm" on input 8, the
    // time on input 8 comes first.
    kPinStep,
    kAdminStep,
    kEnabledStep,
    kInputTypeStep,
    kTimeToAlarmStep,
    kNotifyStep,
    kMaxSmsStep,
    kAlarmTextStep,
    kReturnTextStep,
    kStabilityStep,
    kOutputTypeStep,
    kActiveTimeStep,
    kSetTextStep,
    kClearTextStep,
    kAlarmNotificationStep,
    kReturnNotificationStep,
};

// What the encoder checks of a field: its step, how its messages name it after the row's
// channel ("Time to Alarm"; none for lists and ticks), and a text's characters.
struct Check {
    int Step;
    std::string Message = {};
    const CharacterRule* Characters = nullptr;
};

// Appends the fields of one row; At is a function of PageValues (const or not) that returns a
// reference to the field's value.
class RowWriter {
public:
    RowWriter(std::vector<Field>& fields, std::string labelStart, std::string section)
        : Table(fields), LabelStart(std::move(labelStart)), Section(std::move(section)) {}

    // The type At refers to must suit the kind: std::string for both text kinds, int for List,
    // bool for Check. VisitField picks the variant's alternative by kind, and std::get throws on a
    // mismatch.
    template <typename At>
    Field& Add(const std::string& what, FieldKind kind, std::string key, ImagePlace place,
               const Check& check, At at, std::vector<std::string> items = {}) {
        // An empty Message stays empty instead of becoming the bare row start; "Time to Alarm" in
        // the third input's row becomes "Input 3 Time to Alarm".
        return Table.emplace_back(
            Field{LabelStart + what, kind, Section, std::move(key), place, std::move(items), false,
                  check.Step, check.Message.empty() ? "" : LabelStart + check.Message,
                  check.Characters, [at](PageValues& values) -> FieldRef { return &at(values); },
                  [at](const PageValues& values) -> ConstFieldRef { return &at(values); }});
    }

private:
    std::vector<Field>& Table;
    std::string LabelStart;
    std::string Section;
};

// Indices count from zero, labels, sections and keys from one: index 0 gives "1".
std::string Number(int index) {
    return std::to_string(index + 1);
}

// The table can keep this pointer because kSmsCharacters has static storage.
Check SmsText(int step, std::string message) {
    return {step, std::move(message), &kSmsCharacters};
}

void AddSimRow(std::vector<Field>& fields, const ImagePlaces& image) {
    RowWriter row(fields, "", "SIM");
    Field& pin = row.Add(
        "Simcard PIN", FieldKind::Text, "Pin", image.Bytes(image.Layout.Pin),
        {kPinStep, "PIN", &kDigitsOnly}, [](auto& v) -> auto& { return v.Pin; });
    // It unlocks the SIM card of whoever holds the module.
    pin.Secret = true;
    // The accessors capture k by value, since they live on in the table after the loop has ended.
    for (int k = 0; k < kAdminCount; ++k)
        row.Add(
            "Admin number " + Number(k), FieldKind::Text, "Phone" + Number(k),
            image.Bytes(image.Layout.AdminNumbers[k]),
            {kAdminStep, "Admin number " + Number(k), &kDigitsOnly}, [k](auto& v) -> auto& {
                return v.AdminNumbers[k];
            });
}

// Appends exactly kInputFieldCount fields, ten with four admin numbers; one more or less would
// shift the slices of all later rows.
void AddInputRow(std::vector<Field>& fields, const ImagePlaces& image, int n) {
    RowWriter row(fields, "Input " + Number(n) + " ", "INPUT" + Number(n));
    const InputRecord& record = image.Layout.Inputs[n];
    const InputTextSlots& texts = image.Layout.InputTexts[n];
    row.Add(
        "change notification", FieldKind::List, "Enabled", image.Bytes(record.Enabled),
        {kEnabledStep}, [n](auto& v) -> auto& { return v.Inputs[n].Enabled; }, kOffOn);
    row.Add(
        "type", FieldKind::List, "Type", image.Bytes(record.Type),
        {kInputTypeStep}, [n](auto& v) -> auto& { return v.Inputs[n].Type; }, kNoNc);
    row.Add(
        "time to alarm", FieldKind::IntegerText, "TimeToAlarm", image.Bytes(record.MaxTime),
        {kTimeToAlarmStep, "Time to Alarm"}, [n](auto& v) -> auto& { return v.Inputs[n].MaxTime; });
    // These ticks share the byte NotifyMask and differ only in the bit: admin number 3 has k = 2,
    // so it gets bit 2 and the key "SendTo3".
    for (int k = 0; k < kAdminCount; ++k)
        row.Add(
            "notify admin number " + Number(k), FieldKind::Check, "SendTo" + Number(k),
            image.Bit(record.NotifyMask, k), {kNotifyStep},
            [ n, k ](auto& v) -> auto& { return v.Inputs[n].Notify[k]; });
    row.Add(
        "max. SMS per hour", FieldKind::IntegerText, "MaxSMS", image.Bytes(record.SmsMax),
        {kMaxSmsStep, "Max. SMS"}, [n](auto& v) -> auto& { return v.Inputs[n].SmsMax; });
    row.Add(
        "alarm activation text", FieldKind::Text, "AlarmSMS", image.Bytes(texts.AlarmSms),
        SmsText(kAlarmTextStep, "Alarm activation text"), [n](auto& v) -> auto& {
            return v.Inputs[n].AlarmSms;
        });
    row.Add(
        "alarm deactivation text", FieldKind::Text, "ReturnSMS", image.Bytes(texts.ReturnSms),
        SmsText(kReturnTextStep, "Alarm deactivation text"), [n](auto& v) -> auto& {
            return v.Inputs[n].ReturnSms;
        });
}

// Appends exactly kOutputFieldCount fields. The keys "Type", "AlarmSMS" and "ReturnSMS" also occur
// in the input rows, so a key identifies a field only together with its section.
void AddOutputRow(std::vector<Field>& fields, const ImagePlaces& image, int n) {
    RowWriter row(fields, "Output " + Number(n) + " ", "OUTPUT" + Number(n));
    const OutputRecord& record = image.Layout.Outputs[n];
    const OutputTextSlots& texts = image.Layout.OutputTexts[n];
    row.Add(
        "stability", FieldKind::List, "Stability", image.Bytes(record.Stability),
        {kStabilityStep}, [n](auto& v) -> auto& { return v.Outputs[n].Stability; }, kStability);
    row.Add(
        "type", FieldKind::List, "Type", image.Bytes(record.Type),
        {kOutputTypeStep}, [n](auto& v) -> auto& { return v.Outputs[n].Type; }, kNoNc);
    row.Add(
        "active time", FieldKind::IntegerText, "ActiveTime", image.Bytes(record.MaxTime),
        {kActiveTimeStep, "Active time"}, [n](auto& v) -> auto& { return v.Outputs[n].MaxTime; });
    row.Add(
        "activation text", FieldKind::Text, "SetSMS", image.Bytes(texts.SetSms),
        SmsText(kSetTextStep, "Activation text"), [n](auto& v) -> auto& {
            return v.Outputs[n].SetSms;
        });
    row.Add(
        "deactivation text", FieldKind::Text, "ClearSMS", image.Bytes(texts.ClearSms),
        SmsText(kClearTextStep, "Deactivation text"), [n](auto& v) -> auto& {
            return v.Outputs[n].ClearSms;
        });
    row.Add(
        "activation notification text", FieldKind::Text, "AlarmSMS", image.Bytes(texts.AlarmSms),
        SmsText(kAlarmNotificationStep, "Activation notification text"), [n](auto& v) -> auto& {
            return v.Outputs[n].AlarmSms;
        });
    // "Dectivation" is the established wording of this message; users and manuals quote it.
    row.Add(
        "deactivation notification text", FieldKind::Text, "ReturnSMS",
        image.Bytes(texts.ReturnSms),
        SmsText(kReturnNotificationStep, "Dectivation notification text"), [n](auto& v) -> auto& {
            return v.Outputs[n].ReturnSms;
        });
}

std::vector<Field> BuildFields() {
    const ImagePlaces image;
    std::vector<Field> fields;
    // Room for 5 + 8 * 10 + 4 * 7 = 113 fields, so the appends need no reallocation.
    fields.reserve(kFieldCount);
    AddSimRow(fields, image);
    for (int n = 0; n < kInputCount; ++n)
        AddInputRow(fields, image, n);
    for (int n = 0; n < kOutputCount; ++n)
        AddOutputRow(fields, image, n);
    return fields;
}

} // namespace

std::span<const Field> Fields() {
    // Not changed once built, so the pointers that CheckOrder collects stay valid.
    static const std::vector<Field> fields = BuildFields();
    return fields;
}

std::span<const Field* const> CheckOrder() {
    static const std::vector<const Field*> order = [] {
        std::vector<const Field*> fields;
        for (const Field& field : Fields())
            fields.push_back(&field);
        // The sort must be stable: fields of equal step keep their table order, which gives
        // "Enabled" of inputs 1 to 8, then "Type" of inputs 1 to 8.
        std::ranges::stable_sort(fields, {}, &Field::CheckStep);
        return fields;
    }();
    return order;
}

std::span<const Field> SimFields() {
    return Fields().first(kSimFieldCount);
}

std::span<const Field> InputFields(int n) {
    // n must lie in 0 to kInputCount - 1, as subspan does not check it. For n = 2 the slice starts
    // at 5 + 2 * 10 = 25 and ends with entry 34.
    return Fields().subspan(kSimFieldCount + n * kInputFieldCount, kInputFieldCount);
}

std::span<const Field> OutputFields(int n) {
    // Skips the SIM row and all input rows: for n = 1 the slice starts at 5 + 80 + 7 = 92 and ends
    // with entry 98.
    return Fields().subspan(kSimFieldCount + kInputCount * kInputFieldCount + n * kOutputFieldCount,
                            kOutputFieldCount);
}

} // namespace korva
