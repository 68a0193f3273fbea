// The three configuration pages: their controls, built from tables and loops, and the copy of
// their contents to and from korva::PageValues.

#include "app/Unit1.h"

#include "app/caption_label.h"
#include "app/editable_list.h"
#include "app/row_builder.h"
#include "app/text_bytes.h"

#include "config/field_compare.h"
#include "config/field_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <stdexcept>

namespace {

// Widths of the edit boxes, in average characters of the current font.
constexpr int kNumberBoxChars = 6;
// The least width of a text box, which may grow beyond it; kPhoneBoxChars below is a fixed width.
constexpr int kTextBoxChars = 17;
constexpr int kPhoneBoxChars = 20;

// The two caption lines above a grid column. Line2 is null for the phone-number column, where
// AddHeaders puts the box numbers instead.
struct ColumnHeader {
    const char* Line1;
    const char* Line2;
};

// Columns of the "Inputs" grid after the row label; the phone-number column holds four boxes.
constexpr ColumnHeader kInputHeaders[] = {
    {"Input change", "notification:"},     {"Input type:", "(NO/NC)"},
    {"Time to alarm:", "(x 100ms)"},       {"Phone number:", nullptr},
    {"Max. SMS:", "(sms/hour)"},           {"Alarm activation text:", "(SMS)"},
    {"Alarm deactivation text:", "(SMS)"},
};

// One entry for each control of an output row, in the order BuildOutputsPage adds them; a change
// of order in one place has to be made in the other.
constexpr ColumnHeader kOutputHeaders[] = {
    {"Output stability:", "(BI/MONO)"},     {"Output type:", "(NO/NC)"},
    {"Active time:", "(x 100ms)"},          {"Activation text:", "(SMS)"},
    {"Deactivation text:", "(SMS)"},        {"Activation notification", "(SMS)"},
    {"Deactivation notification", "(SMS)"},
};

// Two spaces are added as room for the frame and margins. With an average width of 7 pixels and a
// space of 4, 17 characters give 17 * 7 + 2 * 4 = 127 pixels.
int CharWidth(const QWidget* widget, int chars) {
    const QFontMetrics metrics(widget->font());
    return metrics.averageCharWidth() * chars + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
}

// The most characters a field's text takes: its slot less the terminator.
int Capacity(const korva::Field& field) {
    // A slot 21 bytes wide takes 20 characters, as each character is one byte.
    return static_cast<int>(field.Place.Width) - 1;
}

// Texts are kept as 8-bit bytes (text_bytes.h): a character beyond Latin-1 could not be saved
// or sent, so it cannot be typed or pasted either.
class EightBitText : public QValidator {
public:
    using QValidator::QValidator;
    // Answers Invalid and not Intermediate, so the edit box refuses the change at once. "é"
    // (U+00E9) passes; "€" (U+20AC) does not, and a pasted text that contains it is refused as a
    // whole. An empty text is accepted.
    State validate(QString& input, int&) const override {
        const bool fits =
            std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
        return fits ? Acceptable : Invalid;
    }
};

// The most characters a user may type into a box; a loaded text may be longer (see FitLimit).
constexpr const char* kTypedLimit = "typedLimit";

// A text longer than the box's typing limit (from a file or the module) is shown whole: the
// limit widens to hold it. Every edit narrows it again to the text's length, down to the
// typing limit, so such a text can be shortened but nothing can be typed past the limit.
void FitLimit(QLineEdit* edit, qsizetype textLength) {
    // With a typing limit of 17, a loaded text of 25 characters sets the limit to 25; cut to 22 it
    // becomes 22, and at 12 it is back at 17. A box without the property reads as 0 and is left
    // alone.
    if (const int limit = edit->property(kTypedLimit).toInt(); limit > 0)
        edit->setMaxLength(std::max(limit, static_cast<int>(textLength)));
}

// A maxLength of 0 makes a box without a typing limit: neither the property nor the connection is
// set up, and FitLimit then does nothing to it.
QLineEdit* MakeEdit(const QString& text, int maxLength, int widthChars) {
    // The text goes in last: setting the limit would lay it out again.
    auto* edit = new QLineEdit;
    edit->setValidator(new EightBitText(edit));
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
        edit->setProperty(kTypedLimit, maxLength);
        // textEdited is sent for the user's edits only, not for setText, which is why SetBytes
        // calls FitLimit itself.
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [edit](const QString& typed) { FitLimit(edit, typed.size()); });
    }
    edit->setFixedWidth(CharWidth(edit, widthChars));
    if (!text.isEmpty())
        edit->setText(text);
    return edit;
}

// Any 8-bit text can be typed here, letters too; whether it is a number is found out when the
// pages are encoded.
QLineEdit* MakeNumberEdit(const std::string& text) {
    return MakeEdit(BytesToText(text), 0, kNumberBoxChars);
}

// Text boxes fill the width of their column's header.
QLineEdit* MakeTextEdit(const std::string& text, int maxLength) {
    QLineEdit* edit = MakeEdit(BytesToText(text), maxLength, kTextBoxChars);
    // MakeEdit has fixed the width; that width is kept as the minimum and the maximum is released,
    // so the box can stretch with its column.
    edit->setMinimumWidth(edit->width());
    edit->setMaximumWidth(QWIDGETSIZE_MAX);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return edit;
}

// The two header lines above the grid's columns; returns the first row free for controls.
template <std::size_t N>
int AddHeaders(QGridLayout* grid, const ColumnHeader (&headers)[N], int phoneColumn) {
    // Starts at 1, as column 0 holds the row labels. With four phone boxes the "Inputs" headers
    // land in columns 1, 2, 3, then 4 to 7 for the phones, then 8, 9 and 10.
    int column = 1;
    for (std::size_t i = 0; i < N; ++i) {
        // A phoneColumn of -1 matches no header, so every column then gets its two lines.
        const bool phones = static_cast<int>(i) == phoneColumn;
        const int span = phones ? korva::kAdminCount : 1;
        auto* first = new CaptionLabel(QString::fromLatin1(headers[i].Line1));
        grid->addWidget(first, 0, column, 1, span, Qt::AlignLeft | Qt::AlignBottom);
        if (phones) {
            for (int k = 0; k < korva::kAdminCount; ++k)
                grid->addWidget(new CaptionLabel(QString::number(k + 1)), 1, column + k,
                                Qt::AlignHCenter);
        } else {
            grid->addWidget(new CaptionLabel(QString::fromLatin1(headers[i].Line2)), 1, column,
                            Qt::AlignLeft | Qt::AlignTop);
        }
        column += span;
    }
    // Rows 0 and 1 are taken by the headers.
    return 2;
}

QLabel* RowLabel(const QString& text) {
    auto* label = new CaptionLabel(text);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// Goes by the text shown and not by the current index, because typed text need not belong to the
// entry last chosen. The match is exact, case included; -1 means that no entry has this text.
int ListIndex(const QComboBox* list) {
    return list->findText(list->currentText());
}

// An index below zero stands for no entry, and the text is emptied as well so that no earlier one
// stays on show. Together with ListIndex this lets a value of -1 pass through the control.
void SetListIndex(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    if (index < 0)
        list->setEditText(QString());
}

std::string Bytes(const QLineEdit* edit) {
    return TextToBytes(edit->text());
}

void SetBytes(QLineEdit* edit, const std::string& bytes) {
    const QString text = BytesToText(bytes);
    FitLimit(edit, text.size()); // before setText, which cuts a text to the limit
    edit->setText(text);
}

} // namespace

void FieldControls::Place(QGridLayout* grid, QWidget* control, int row, int column,
                          const QString& objectName, const korva::Field& field) {
    control->setObjectName(objectName);
    control->setAccessibleName(QString::fromStdString(field.Label));
    grid->addWidget(control, row, column);
    // From here on Of() finds the control. Placing a second control for the same field would
    // replace the entry but leave the first one in the grid.
    controls_[IndexOf(field)] = control;
}

// Null for a field that has not been placed yet, so the pages must all be built before values are
// copied.
QWidget* FieldControls::Of(const korva::Field& field) const {
    return controls_[IndexOf(field)];
}

// The index is the field's distance from the start of the table, so field must refer to an element
// of korva::Fields() itself. A copy of a field would give a meaningless index.
std::size_t FieldControls::IndexOf(const korva::Field& field) {
    return static_cast<std::size_t>(&field - korva::Fields().data());
}

QWidget* TForm1::BuildGsmPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    column->addLayout(grid);

    // Each box's caption is its field's label.
    const std::span<const korva::Field> fields = korva::SimFields();
    // The row number picks the field as well as the grid line, so the calls below rely on the
    // order of SimFields(): the PIN first, then the admin numbers.
    auto addField = [&](int row, const QString& name) {
        const korva::Field& field = fields[static_cast<std::size_t>(row)];
        auto* label = new CaptionLabel(QString::fromStdString(field.Label) + ":");
        auto* edit = MakeEdit(QString(), Capacity(field), kPhoneBoxChars);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        fieldControls_.Place(grid, edit, row, 1, name, field);
        return edit;
    };
    Edit_PIN = addField(0, "Edit_PIN");
    // Shifted by one past the PIN: admin number 0 is field 1 and stands in row 1.
    for (int k = 0; k < korva::kAdminCount; ++k)
        AdminNumbers[k] = addField(k + 1, "Edit_ADMINNUMBER" + QString::number(k));
    // Column 2 is empty and takes the spare width, which keeps the boxes next to their captions.
    grid->setColumnStretch(2, 1);

    column->addStretch(1);
    column->addWidget(new CaptionLabel(
        "For best compatibility please disable the PIN on simcard before using it with KORVA."));
    column->addWidget(
        new CaptionLabel("Please use admin telephone numbers preceded with 2-digit country code."));
    return page;
}

namespace {

QStringList Items(const korva::Field& field) {
    QStringList items;
    for (const std::string& item : field.Items)
        items << QString::fromStdString(item);
    return items;
}

// Gives the first part of an object name, matching the prefixes of the window's named members.
// Both text kinds are edit boxes and share "Edit".
QString KindName(korva::FieldKind kind) {
    switch (kind) {
    case korva::FieldKind::List:
        return "Combo";
    case korva::FieldKind::Check:
        return "CheckBox";
    case korva::FieldKind::Text:
    case korva::FieldKind::IntegerText:
        break;
    }
    return "Edit";
}

} // namespace

// The caption counts from 1 and the tag from 0: n = 0 gives the label "Input 1:" and the tag
// "IN0".
RowBuilder::RowBuilder(RowMaterials& materials, FieldControls& controls, QGridLayout* grid, int row,
                       std::span<const korva::Field> fields, const QString& caption,
                       const QString& tag, int n)
    : Materials(materials), Controls(controls), Grid(grid), Row(row), Fields(fields),
      Tag(tag + QString::number(n)) {
    Grid->addWidget(RowLabel(caption + " " + QString::number(n + 1) + ":"), Row, 0);
}

// Hands out the row's fields strictly in table order; name serves only the error message. Asking
// for more controls than the row has fields is a programming error and throws, where reading past
// the span would be undefined.
const korva::Field& RowBuilder::NextField(const QString& name) {
    if (Next == Fields.size())
        throw std::logic_error("row " + Tag.toStdString() + " has no field left for " +
                               name.toStdString());
    return Fields[Next++];
}

// The field's kind alone decides the control. The static casts in ReadControl and ShowValue rely
// on this choice, so a change here has to be made there too.
QWidget* RowBuilder::Make(const korva::Field& field) {
    switch (field.Kind) {
    case korva::FieldKind::List:
        return Materials.Lists.Make(Items(field));
    case korva::FieldKind::Check:
        return new QCheckBox;
    case korva::FieldKind::IntegerText:
        return MakeNumberEdit(korva::FieldValueText(field, Materials.Defaults));
    case korva::FieldKind::Text:
        break;
    }
    return MakeTextEdit(korva::FieldValueText(field, Materials.Defaults), Capacity(field));
}

void RowBuilder::Place(QWidget* control, const korva::Field& field, const QString& name) {
    // NextField has already moved Next past this field, so the first field goes to column 1.
    // NUMBER0, the fourth field of an input row, goes to column 4, under the phone header.
    const int column = static_cast<int>(Next); // column 0 holds the row label
    Controls.Place(Grid, control, Row, column, ObjectName(field, name), field);
    // Centred to stand below its box number, which AddHeaders centres too.
    if (field.Kind == korva::FieldKind::Check)
        Grid->setAlignment(control, Qt::AlignHCenter);
}

// For example, the third phone box of the first input is "CheckBox_IN0_NUMBER2".
QString RowBuilder::ObjectName(const korva::Field& field, const QString& name) const {
    return KindName(field.Kind) + "_" + Tag + "_" + name;
}

// Only composes the message for a control whose class is not the one the page asked for; made is
// the control built from the field's kind, asked the class wanted.
std::string RowBuilder::KindMismatch(const korva::Field& field, const QWidget& made,
                                     const QString& name, const QMetaObject& asked) const {
    return ObjectName(field, name).toStdString() + ": the field '" + field.Label + "' makes a " +
           made.metaObject()->className() + ", not the " + asked.className() + " asked for";
}

void TForm1::BuildInputsPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    // The place of "Phone number:" in kInputHeaders, counted from 0; it has to move with that
    // entry.
    constexpr int kPhoneHeader = 3;
    const int firstRow = AddHeaders(grid, kInputHeaders, kPhoneHeader);

    // One set of materials serves all rows of the page, so the lists and default values are not
    // set up anew for each row.
    RowMaterials materials;
    for (int n = 0; n < korva::kInputCount; ++n) {
        InputRow& r = InputRows[n];
        RowBuilder row(materials, fieldControls_, grid, firstRow + n, korva::InputFields(n),
                       "Input", "IN", n);
        // The Add calls must follow the order of the fields in InputFields(n), since the name does
        // not choose the field: two calls swapped would tie the members to the wrong fields.
        r.Enabled = row.Add<QComboBox>("ENABLED");
        r.Type = row.Add<QComboBox>("TYPE");
        r.MaxTime = row.Add<QLineEdit>("MAXTIME");
        for (int k = 0; k < korva::kAdminCount; ++k)
            r.Number[k] = row.Add<QCheckBox>("NUMBER" + QString::number(k));
        r.SmsMax = row.Add<QLineEdit>("SMSMAX");
        r.AlarmSms = row.Add<QLineEdit>("ALARMSMS");
        r.ReturnSms = row.Add<QLineEdit>("RETURNSMS");
    }
    // The empty row below the last input takes the spare height, so the rows stay together at the
    // top.
    grid->setRowStretch(firstRow + korva::kInputCount, 1);
}

void TForm1::BuildOutputsPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    const int firstRow = AddHeaders(grid, kOutputHeaders, -1);

    RowMaterials materials;
    for (int n = 0; n < korva::kOutputCount; ++n) {
        OutputRow& r = OutputRows[n];
        RowBuilder row(materials, fieldControls_, grid, firstRow + n, korva::OutputFields(n),
                       "Output", "OUT", n);
        // As on the "Inputs" page, the order of these calls is what matches members to fields.
        r.Stability = row.Add<QComboBox>("STABILITY");
        r.Type = row.Add<QComboBox>("TYPE");
        r.MaxTime = row.Add<QLineEdit>("MAXTIME");
        r.SetSms = row.Add<QLineEdit>("SETSMS");
        r.ClearSms = row.Add<QLineEdit>("CLEARSMS");
        r.AlarmSms = row.Add<QLineEdit>("ALARMSMS");
        r.ReturnSms = row.Add<QLineEdit>("RETURNSMS");
    }
    grid->setRowStretch(firstRow + korva::kOutputCount, 1);
    // The seven controls fill columns 1 to 7; the empty column 8 takes the spare width.
    grid->setColumnStretch(8, 1);
}

namespace {

// Copies a field's value out of its control, or into it: Control is the control the field's
// kind makes.
struct ReadControl {
    QWidget* Control;

    void Text(const korva::Field& field, std::string& value) const { IntegerText(field, value); }
    void IntegerText(const korva::Field&, std::string& value) const {
        // The cast is unchecked: it holds because both text kinds are given a QLineEdit, by
        // RowBuilder::Make and by BuildGsmPage.
        value = Bytes(static_cast<const QLineEdit*>(Control));
    }
    void List(const korva::Field&, int& value) const {
        value = ListIndex(static_cast<const QComboBox*>(Control));
    }
    void Check(const korva::Field&, bool& value) const {
        value = static_cast<const QCheckBox*>(Control)->isChecked();
    }
};

// The counterpart of ReadControl, with the same methods and the same reliance on the control's
// class, but with the values passed in for reading only.
struct ShowValue {
    QWidget* Control;

    void Text(const korva::Field& field, const std::string& value) const {
        IntegerText(field, value);
    }
    void IntegerText(const korva::Field&, const std::string& value) const {
        // Goes through SetBytes so that a text longer than the typing limit is shown uncut.
        SetBytes(static_cast<QLineEdit*>(Control), value);
    }
    void List(const korva::Field&, int value) const {
        SetListIndex(static_cast<QComboBox*>(Control), value);
    }
    void Check(const korva::Field&, bool value) const {
        static_cast<QCheckBox*>(Control)->setChecked(value);
    }
};

} // namespace

// Copies the controls as they stand, without checking them: a list whose text matches no entry
// gives -1, and number boxes give their raw text.
korva::PageValues TForm1::ReadPageValues() {
    korva::PageValues values;
    for (const korva::Field& field : korva::Fields())
        korva::VisitField(field, values, ReadControl{fieldControls_.Of(field)});
    return values;
}

// Walks the whole table, so every control is overwritten. It reads nothing back, and the edit
// boxes' textEdited handlers do not run.
void TForm1::ShowPageValues(const korva::PageValues& values) {
    for (const korva::Field& field : korva::Fields())
        korva::VisitField(field, values, ShowValue{fieldControls_.Of(field)});
}
