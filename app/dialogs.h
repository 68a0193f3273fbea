#pragma once
// Message boxes and file choosers behind one small interface, so that every menu command
// can run in a test without a modal loop.

#include <QMessageBox>
#include <QString>

#include <optional>

class QWidget;

struct FileDialogRequest {
    QString Filter;        // e.g. ".ini (*.ini)"; empty for none
    QString DefaultSuffix; // without the dot; empty for none
    QString FileName;      // offered name; empty for none
    QString Directory;     // start folder; empty for the toolkit's choice
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal box with one OK button.
    virtual void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                             const QString& text) = 0;
    // A modal question with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) = 0;
    // The chosen file's full path, or nothing when the user cancels.
    virtual std::optional<QString> ChooseOpenFile(QWidget* parent,
                                                  const FileDialogRequest& request) = 0;
    virtual std::optional<QString> ChooseSaveFile(QWidget* parent,
                                                  const FileDialogRequest& request) = 0;
};

// The real boxes and choosers.
class QtDialogs : public Dialogs {
public:
    void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                     const QString& text) override;
    bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
    std::optional<QString> ChooseOpenFile(QWidget* parent,
                                          const FileDialogRequest& request) override;
    std::optional<QString> ChooseSaveFile(QWidget* parent,
                                          const FileDialogRequest& request) override;
};
