// The three configuration pages: their controls, built from tables and loops, and the copy of
// their contents to and from korva::PageValues.

#include "Unit1.h"

#include "caption_label.h"
#include "editable_list.h"
#include "text_bytes.h"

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

namespace {

constexpr int kPinLength = 4;
constexpr int kAdminNumberLength = 15;
constexpr int kSmsTextLength = 24;

// Widths of the edit boxes, in average characters of the current font.
constexpr int kNumberBoxChars = 6;
constexpr int kTextBoxChars = 17;
constexpr int kPhoneBoxChars = 20;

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

constexpr ColumnHeader kOutputHeaders[] = {
    {"Output stability:", "(BI/MONO)"},     {"Output type:", "(NO/NC)"},
    {"Active time:", "(x 100ms)"},          {"Activation text:", "(SMS)"},
    {"Deactivation text:", "(SMS)"},        {"Activation notification", "(SMS)"},
    {"Deactivation notification", "(SMS)"},
};

int CharWidth(const QWidget* widget, int chars) {
    const QFontMetrics metrics(widget->font());
    return metrics.averageCharWidth() * chars + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
}

// Places a control in the grid and names it for code, and for screen readers by its field.
template <typename W>
W* Place(QGridLayout* grid, W* control, int row, int column, const QString& objectName,
         const korva::Field& field) {
    control->setObjectName(objectName);
    control->setAccessibleName(QString::fromStdString(field.Label));
    grid->addWidget(control, row, column);
    return control;
}

// Texts are kept as 8-bit bytes (text_bytes.h): a character beyond Latin-1 could not be saved
// or sent, so it cannot be typed or pasted either.
class EightBitText : public QValidator {
public:
    using QValidator::QValidator;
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
    if (const int limit = edit->property(kTypedLimit).toInt(); limit > 0)
        edit->setMaxLength(std::max(limit, static_cast<int>(textLength)));
}

QLineEdit* MakeEdit(const QString& text, int maxLength, int widthChars) {
    // The text goes in last: setting the limit would lay it out again.
    auto* edit = new QLineEdit;
    edit->setValidator(new EightBitText(edit));
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
        edit->setProperty(kTypedLimit, maxLength);
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [edit](const QString& typed) { FitLimit(edit, typed.size()); });
    }
    edit->setFixedWidth(CharWidth(edit, widthChars));
    if (!text.isEmpty())
        edit->setText(text);
    return edit;
}

QLineEdit* MakeNumberEdit(const std::string& text) {
    return MakeEdit(BytesToText(text), 0, kNumberBoxChars);
}

// Text boxes fill the width of their column's header.
QLineEdit* MakeTextEdit(const std::string& text) {
    QLineEdit* edit = MakeEdit(BytesToText(text), kSmsTextLength, kTextBoxChars);
    edit->setMinimumWidth(edit->width());
    edit->setMaximumWidth(QWIDGETSIZE_MAX);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return edit;
}

// The two header lines above the grid's columns; returns the first row free for controls.
template <std::size_t N>
int AddHeaders(QGridLayout* grid, const ColumnHeader (&headers)[N], int phoneColumn) {
    int column = 1;
    for (std::size_t i = 0; i < N; ++i) {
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
    return 2;
}

QLabel* RowLabel(const QString& text) {
    auto* label = new CaptionLabel(text);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

int ListIndex(const QComboBox* list) {
    return list->findText(list->currentText());
}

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

QWidget* TForm1::BuildGsmPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    column->addLayout(grid);

    // Each box's caption is its field's label.
    const std::span<const korva::Field> fields = korva::SimFields();
    auto addField = [&](int row, const QString& name, int maxLength) {
        const korva::Field& field = fields[static_cast<std::size_t>(row)];
        auto* label = new CaptionLabel(QString::fromStdString(field.Label) + ":");
        auto* edit = MakeEdit(QString(), maxLength, kPhoneBoxChars);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        return Place(grid, edit, row, 1, name, field);
    };
    Edit_PIN = addField(0, "Edit_PIN", kPinLength);
    for (int k = 0; k < korva::kAdminCount; ++k)
        AdminNumbers[k] =
            addField(k + 1, "Edit_ADMINNUMBER" + QString::number(k), kAdminNumberLength);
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

// Builds one row of a grid page left to right: the bold row label, then each control in the
// next column, named "<Kind>_<IN|OUT><n>_<FIELD>" in code and by the row's next field for
// screen readers.
class RowBuilder {
public:
    RowBuilder(QGridLayout* grid, int row, std::span<const korva::Field> fields,
               const QString& caption, const QString& tag, int n)
        : Grid(grid), Row(row), Fields(fields), Tag(tag + QString::number(n)) {
        Grid->addWidget(RowLabel(caption + " " + QString::number(n + 1) + ":"), Row, 0);
    }

    template <typename W> W* Add(W* control, const char* kind, const QString& name) {
        const int column = static_cast<int>(Next) + 1;
        return Place(Grid, control, Row, column, kind + ("_" + Tag + "_") + name, Fields[Next++]);
    }

    // A drop-down list holding the items of the row's next field.
    QComboBox* AddList(EditableLists& lists, const QString& name) {
        return Add(lists.Make(Items(Fields[Next])), "Combo", name);
    }

private:
    QGridLayout* Grid;
    int Row;
    std::span<const korva::Field> Fields;
    QString Tag;
    std::size_t Next = 0; // the next field; column 0 holds the row label
};

} // namespace

void TForm1::BuildInputsPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    constexpr int kPhoneHeader = 3;
    const int firstRow = AddHeaders(grid, kInputHeaders, kPhoneHeader);
    const korva::PageValues defaults = korva::DefaultPageValues();
    EditableLists lists;

    for (int n = 0; n < korva::kInputCount; ++n) {
        const korva::InputValues& initial = defaults.Inputs[n];
        InputRow& r = InputRows[n];
        RowBuilder row(grid, firstRow + n, korva::InputFields(n), "Input", "IN", n);
        r.Enabled = row.AddList(lists, "ENABLED");
        r.Type = row.AddList(lists, "TYPE");
        r.MaxTime = row.Add(MakeNumberEdit(initial.MaxTime), "Edit", "MAXTIME");
        for (int k = 0; k < korva::kAdminCount; ++k) {
            r.Number[k] = row.Add(new QCheckBox, "CheckBox", "NUMBER" + QString::number(k));
            grid->setAlignment(r.Number[k], Qt::AlignHCenter);
        }
        r.SmsMax = row.Add(MakeNumberEdit(initial.SmsMax), "Edit", "SMSMAX");
        r.AlarmSms = row.Add(MakeTextEdit(initial.AlarmSms), "Edit", "ALARMSMS");
        r.ReturnSms = row.Add(MakeTextEdit(initial.ReturnSms), "Edit", "RETURNSMS");
    }
    grid->setRowStretch(firstRow + korva::kInputCount, 1);
}

void TForm1::BuildOutputsPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    const int firstRow = AddHeaders(grid, kOutputHeaders, -1);
    const korva::PageValues defaults = korva::DefaultPageValues();
    EditableLists lists;

    for (int n = 0; n < korva::kOutputCount; ++n) {
        const korva::OutputValues& initial = defaults.Outputs[n];
        OutputRow& r = OutputRows[n];
        RowBuilder row(grid, firstRow + n, korva::OutputFields(n), "Output", "OUT", n);
        r.Stability = row.AddList(lists, "STABILITY");
        r.Type = row.AddList(lists, "TYPE");
        r.MaxTime = row.Add(MakeNumberEdit(initial.MaxTime), "Edit", "MAXTIME");
        r.SetSms = row.Add(MakeTextEdit(initial.SetSms), "Edit", "SETSMS");
        r.ClearSms = row.Add(MakeTextEdit(initial.ClearSms), "Edit", "CLEARSMS");
        r.AlarmSms = row.Add(MakeTextEdit(initial.AlarmSms), "Edit", "ALARMSMS");
        r.ReturnSms = row.Add(MakeTextEdit(initial.ReturnSms), "Edit", "RETURNSMS");
    }
    grid->setRowStretch(firstRow + korva::kOutputCount, 1);
    grid->setColumnStretch(8, 1);
}

namespace {

// Pairs every control of the pages with its value, so that the copy in each direction is the
// same walk with another visitor.
template <typename Values, typename Visit>
void PairControls(const TForm1& form, Values& values, Visit&& visit) {
    visit(form.Edit_PIN, values.Pin);
    for (int k = 0; k < korva::kAdminCount; ++k)
        visit(form.AdminNumbers[k], values.AdminNumbers[k]);
    for (int n = 0; n < korva::kInputCount; ++n) {
        const InputRow& r = form.InputRows[n];
        auto& in = values.Inputs[n];
        visit(r.Enabled, in.Enabled);
        visit(r.Type, in.Type);
        visit(r.MaxTime, in.MaxTime);
        for (int k = 0; k < korva::kAdminCount; ++k)
            visit(r.Number[k], in.Notify[k]);
        visit(r.SmsMax, in.SmsMax);
        visit(r.AlarmSms, in.AlarmSms);
        visit(r.ReturnSms, in.ReturnSms);
    }
    for (int n = 0; n < korva::kOutputCount; ++n) {
        const OutputRow& r = form.OutputRows[n];
        auto& out = values.Outputs[n];
        visit(r.Stability, out.Stability);
        visit(r.Type, out.Type);
        visit(r.MaxTime, out.MaxTime);
        visit(r.SetSms, out.SetSms);
        visit(r.ClearSms, out.ClearSms);
        visit(r.AlarmSms, out.AlarmSms);
        visit(r.ReturnSms, out.ReturnSms);
    }
}

struct ReadControl {
    void operator()(const QLineEdit* edit, std::string& value) const { value = Bytes(edit); }
    void operator()(const QComboBox* list, int& value) const { value = ListIndex(list); }
    void operator()(const QCheckBox* box, bool& value) const { value = box->isChecked(); }
};

struct ShowValue {
    void operator()(QLineEdit* edit, const std::string& value) const { SetBytes(edit, value); }
    void operator()(QComboBox* list, int value) const { SetListIndex(list, value); }
    void operator()(QCheckBox* box, bool value) const { box->setChecked(value); }
};

} // namespace

korva::PageValues TForm1::ReadPageValues() {
    korva::PageValues values;
    PairControls(*this, values, ReadControl{});
    return values;
}

void TForm1::ShowPageValues(const korva::PageValues& values) {
    PairControls(*this, values, ShowValue{});
}
