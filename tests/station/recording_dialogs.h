#pragma once
// Dialogs that answer from queues and record what was asked, for the window's tests.

#include "station/station_dialogs.h"

#include <QStringList>

#include <deque>

class RecordingDialogs : public StationDialogs {
public:
    std::deque<QString> Answers; // the choosers take theirs in turn; none left: cancelled
    bool CloseAnswer = false;
    QStringList Asked; // "configuration <start>", "folder <start>", "log <current>", "close"
    QStringList ShownFolders;
    bool FolderShows = true;
    QStringList Unwritten; // the records shown, as each box showed them

    QString ChooseConfiguration(QWidget*, const QString& start) override {
        return Answer("configuration " + start);
    }
    QString ChooseBackupFolder(QWidget*, const QString& start) override {
        return Answer("folder " + start);
    }
    QString ChooseTraceLog(QWidget*, const QString& current) override {
        return Answer("log " + current);
    }
    bool ShowFolder(const QString& folder) override {
        ShownFolders << folder;
        return FolderShows;
    }
    bool ConfirmCloseWhileRunning(QWidget*) override {
        Asked << "close";
        return CloseAnswer;
    }
    void ShowUnwrittenRecords(QWidget*, const QString& records) override { Unwritten << records; }

private:
    QString Answer(const QString& asked) {
        Asked << asked;
        if (Answers.empty())
            return {};
        const QString answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};
