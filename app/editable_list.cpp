#include "app/editable_list.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>

namespace {

class ListLineEdit : public QLineEdit {
protected:
    void focusInEvent(QFocusEvent* event) override {
        // QComboBox hands its focus to its line edit here, and looks for the completer after.
        auto* list = qobject_cast<QComboBox*>(parentWidget());
        if (list && !completer()) {
            // The completer QComboBox makes for an editable list.
            auto* typed = new QCompleter(list->model(), this);
            typed->setCaseSensitivity(Qt::CaseInsensitive);
            typed->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
            typed->setCompletionColumn(list->modelColumn());
            list->setCompleter(typed);
        }
        QLineEdit::focusInEvent(event);
    }
};

} // namespace

EditableLists::EditableLists() = default;

QComboBox* EditableLists::Make(const QStringList& items) {
    auto* list = new QComboBox;
    list->addItems(items);
    // An own line edit makes the list editable without building its popup up front, as
    // setEditable does.
    auto* edit = new ListLineEdit;
    edit->setCompleter(&placeholder_);
    list->setLineEdit(edit);
    edit->setCompleter(nullptr);
    list->setInsertPolicy(QComboBox::NoInsert);
    return list;
}
