#pragma once
// Editable drop-down lists whose completer is built when the list first takes focus.
//
// QComboBox gives every editable list a completer as soon as it gets its line edit, and the
// 24 lists' completers were the largest single cost of opening the window. A completer only
// serves typing, which needs focus, so each list builds the same completer on its first focus.

#include <QCompleter>
#include <QStringList>

class QComboBox;

class EditableLists {
public:
    EditableLists();
    EditableLists(const EditableLists&) = delete;
    EditableLists& operator=(const EditableLists&) = delete;

    // A new editable list holding items, without a completer yet.
    QComboBox* Make(const QStringList& items);

private:
    // Lent to each new line edit while QComboBox takes it, so that QComboBox makes no
    // completer of its own; taken back right after.
    QCompleter placeholder_;
};
