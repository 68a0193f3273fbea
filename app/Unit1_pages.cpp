// The three configuration pages: their controls, built from tables and loops, and the copy of
// their contents to and from korva::PageValues.

#include "Unit1.h"

#include "text_bytes.h"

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

const QStringList kOffOn{"Off", "On"};
const QStringList kNoNc{"NO", "NC"};
const QStringList kStability{"Monostab.", "Bistab."};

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

// Places a control in the grid and names it for code and for screen readers.
template <typename W>
W* Place(QGridLayout* grid, W* control, int row, int column, const QString& objectName,
         const QString& accessibleName) {
    control->setObjectName(objectName);
    control->setAccessibleName(accessibleName);
    grid->addWidget(control, row, column);
    return control;
}

QComboBox* MakeList(const QStringList& items) {
    auto* list = new QComboBox;
    list->addItems(items);
    // An own line edit makes the list editable without building its popup up front, as
    // setEditable does: that popup is most of the cost of the 24 lists at start-up.
    list->setLineEdit(new QLineEdit);
    list->setInsertPolicy(QComboBox::NoInsert);
    return list;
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

// The most characters a user may type into a box; a loaded text may be longer (see SetBytes).
constexpr const char* kTypedLimit = "typedLimit";

QLineEdit* MakeEdit(const QString& text, int maxLength, int widthChars) {
    auto* edit = new QLineEdit(text);
    edit->setValidator(new EightBitText(edit));
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
        edit->setProperty(kTypedLimit, maxLength);
    }
    edit->setFixedWidth(CharWidth(edit, widthChars));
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
        auto* first = new QLabel(QString::fromLatin1(headers[i].Line1));
        grid->addWidget(first, 0, column, 1, span, Qt::AlignLeft | Qt::AlignBottom);
        if (phones) {
            for (int k = 0; k < korva::kAdminCount; ++k)
                grid->addWidget(new QLabel(QString::number(k + 1)), 1, column + k,
                                Qt::AlignHCenter);
        } else {
            grid->addWidget(new QLabel(QString::fromLatin1(headers[i].Line2)), 1, column,
                            Qt::AlignLeft | Qt::AlignTop);
        }
        column += span;
    }
    return 2;
}

QLabel* RowLabel(const QString& text) {
    auto* label = new QLabel(text);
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

// A text longer than the box's typing limit (from a file or the module) is shown whole: the
// limit widens to hold it and returns once a text within it is set.
void SetBytes(QLineEdit* edit, const std::string& bytes) {
    const QString text = BytesToText(bytes);
    if (const int limit = edit->property(kTypedLimit).toInt(); limit > 0)
        edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    edit->setText(text);
}

} // namespace

QWidget* TForm1::BuildGsmPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    column->addLayout(grid);

    auto addField = [&](int row, const QString& caption, const QString& name, int maxLength,
                        const QString& accessible) {
        auto* label = new QLabel(caption);
        auto* edit = MakeEdit(QString(), maxLength, kPhoneBoxChars);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        return Place(grid, edit, row, 1, name, accessible);
    };
    Edit_PIN = addField(0, "Simcard PIN:", "Edit_PIN", kPinLength, "Simcard PIN");
    for (int k = 0; k < korva::kAdminCount; ++k) {
        const QString number = QString::number(k + 1);
        AdminNumbers[k] =
            addField(k + 1, "Admin number " + number + ":", "Edit_ADMINNUMBER" + QString::number(k),
                     kAdminNumberLength, "Admin number " + number);
    }
    grid->setColumnStretch(2, 1);

    column->addStretch(1);
    column->addWidget(new QLabel(
        "For best compatibility please disable the PIN on simcard before using it with KORVA."));
    column->addWidget(
        new QLabel("Please use admin telephone numbers preceded with 2-digit country code."));
    return page;
}

QWidget* TForm1::BuildInputsPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    constexpr int kPhoneHeader = 3;
    const int firstRow = AddHeaders(grid, kInputHeaders, kPhoneHeader);
    const korva::PageValues defaults = korva::DefaultPageValues();

    for (int n = 0; n < korva::kInputCount; ++n) {
        const int row = firstRow + n;
        const QString id = QString::number(n);
        const QString who = "Input " + QString::number(n + 1) + " ";
        const korva::InputValues& initial = defaults.Inputs[n];
        InputRow& r = InputRows[n];
        grid->addWidget(RowLabel("Input " + QString::number(n + 1) + ":"), row, 0);
        r.Enabled = Place(grid, MakeList(kOffOn), row, 1, "Combo_IN" + id + "_ENABLED",
                          who + "change notification");
        r.Type = Place(grid, MakeList(kNoNc), row, 2, "Combo_IN" + id + "_TYPE", who + "type");
        r.MaxTime = Place(grid, MakeNumberEdit(initial.MaxTime), row, 3,
                          "Edit_IN" + id + "_MAXTIME", who + "time to alarm");
        for (int k = 0; k < korva::kAdminCount; ++k) {
            r.Number[k] = Place(grid, new QCheckBox, row, 4 + k,
                                "CheckBox_IN" + id + "_NUMBER" + QString::number(k),
                                who + "notify admin number " + QString::number(k + 1));
            grid->setAlignment(r.Number[k], Qt::AlignHCenter);
        }
        r.SmsMax = Place(grid, MakeNumberEdit(initial.SmsMax), row, 8, "Edit_IN" + id + "_SMSMAX",
                         who + "max. SMS per hour");
        r.AlarmSms = Place(grid, MakeTextEdit(initial.AlarmSms), row, 9,
                           "Edit_IN" + id + "_ALARMSMS", who + "alarm activation text");
        r.ReturnSms = Place(grid, MakeTextEdit(initial.ReturnSms), row, 10,
                            "Edit_IN" + id + "_RETURNSMS", who + "alarm deactivation text");
    }
    grid->setRowStretch(firstRow + korva::kInputCount, 1);
    return page;
}

QWidget* TForm1::BuildOutputsPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    const int firstRow = AddHeaders(grid, kOutputHeaders, -1);
    const korva::PageValues defaults = korva::DefaultPageValues();

    for (int n = 0; n < korva::kOutputCount; ++n) {
        const int row = firstRow + n;
        const QString id = QString::number(n);
        const QString who = "Output " + QString::number(n + 1) + " ";
        const korva::OutputValues& initial = defaults.Outputs[n];
        OutputRow& r = OutputRows[n];
        grid->addWidget(RowLabel("Output " + QString::number(n + 1) + ":"), row, 0);
        r.Stability = Place(grid, MakeList(kStability), row, 1, "Combo_OUT" + id + "_STABILITY",
                            who + "stability");
        r.Type = Place(grid, MakeList(kNoNc), row, 2, "Combo_OUT" + id + "_TYPE", who + "type");
        r.MaxTime = Place(grid, MakeNumberEdit(initial.MaxTime), row, 3,
                          "Edit_OUT" + id + "_MAXTIME", who + "active time");
        r.SetSms = Place(grid, MakeTextEdit(initial.SetSms), row, 4, "Edit_OUT" + id + "_SETSMS",
                         who + "activation text");
        r.ClearSms = Place(grid, MakeTextEdit(initial.ClearSms), row, 5,
                           "Edit_OUT" + id + "_CLEARSMS", who + "deactivation text");
        r.AlarmSms = Place(grid, MakeTextEdit(initial.AlarmSms), row, 6,
                           "Edit_OUT" + id + "_ALARMSMS", who + "activation notification");
        r.ReturnSms = Place(grid, MakeTextEdit(initial.ReturnSms), row, 7,
                            "Edit_OUT" + id + "_RETURNSMS", who + "deactivation notification");
    }
    grid->setRowStretch(firstRow + korva::kOutputCount, 1);
    grid->setColumnStretch(8, 1);
    return page;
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

korva::PageValues TForm1::ReadPageValues() const {
    korva::PageValues values;
    PairControls(*this, values, ReadControl{});
    return values;
}

void TForm1::ShowPageValues(const korva::PageValues& values) {
    PairControls(*this, values, ShowValue{});
}
