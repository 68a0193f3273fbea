#pragma once
// A file dialog component of the main window: its fixed settings and the name last chosen in
// it, which it offers the next time.

#include "app/dialogs.h"

struct FileDialog {
    enum class Kind { Open, Save };

    Kind DialogKind = Kind::Open;
    QString Filter;
    QString DefaultSuffix;
    QString FileName;
    QString InitialDir;

    // Runs the dialog; on confirmation remembers and returns the chosen full path.
    std::optional<QString> Execute(Dialogs& dialogs, QWidget* parent) {
        const FileDialogRequest request{Filter, DefaultSuffix, FileName, InitialDir};
        auto chosen = DialogKind == Kind::Open ? dialogs.ChooseOpenFile(parent, request)
                                               : dialogs.ChooseSaveFile(parent, request);
        if (chosen)
            FileName = *chosen;
        return chosen;
    }
};
