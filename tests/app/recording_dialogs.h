#pragma once
// Dialogs for tests: boxes are recorded instead of shown, file choosers answer from a queue.

#include "app/dialogs.h"

#include <deque>
#include <vector>

struct ShownMessage {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
};

class RecordingDialogs : public Dialogs {
public:
    std::vector<ShownMessage> Messages;
    std::vector<FileDialogRequest> Requests;
    // Answers of the next file choosers; nothing (or an empty queue) means cancel.
    std::deque<std::optional<QString>> Answers;
    // Questions asked, and the answers to give them (true: Yes); an empty queue answers No.
    std::vector<ShownMessage> Questions;
    std::deque<bool> YesNoAnswers;

    void ShowMessage(QWidget*, QMessageBox::Icon icon, const QString& caption,
                     const QString& text) override {
        Messages.push_back({icon, caption, text});
    }
    bool AskYesNo(QWidget*, const QString& caption, const QString& text) override {
        Questions.push_back({QMessageBox::Question, caption, text});
        if (YesNoAnswers.empty())
            return false;
        const bool yes = YesNoAnswers.front();
        YesNoAnswers.pop_front();
        return yes;
    }
    std::optional<QString> ChooseOpenFile(QWidget*, const FileDialogRequest& request) override {
        return Answer(request);
    }
    std::optional<QString> ChooseSaveFile(QWidget*, const FileDialogRequest& request) override {
        return Answer(request);
    }

private:
    std::optional<QString> Answer(const FileDialogRequest& request) {
        Requests.push_back(request);
        if (Answers.empty())
            return std::nullopt;
        const bool confirmed = Answers.front().has_value();
        const QString path = confirmed ? *Answers.front() : QString();
        Answers.pop_front();
        if (!confirmed)
            return std::nullopt;
        return path;
    }
};
