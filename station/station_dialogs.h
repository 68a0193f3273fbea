#pragma once
// The choosers and questions of the station window, behind one small interface: the program
// gives the real ones, tests a recording fake, so that every button runs without a modal loop.

#include <QString>

class QWidget;

class StationDialogs {
public:
    virtual ~StationDialogs() = default;

    // A configuration file (INI or 1024-byte image) to open; empty when cancelled.
    virtual QString ChooseConfiguration(QWidget* parent, const QString& start) = 0;
    // The folder for the backups; empty when cancelled.
    virtual QString ChooseBackupFolder(QWidget* parent, const QString& start) = 0;
    // The trace log to append to, existing or new; empty when cancelled.
    virtual QString ChooseTraceLog(QWidget* parent, const QString& current) = 0;
    // Shows the folder in the desktop's file manager; false when none could.
    virtual bool ShowFolder(const QString& folder) = 0;
    // Whether to stop the modules being written and close.
    virtual bool ConfirmCloseWhileRunning(QWidget* parent) = 0;
    // The trace log's records that could not be written, one line of JSON each, for the
    // operator to copy and keep. Returns at once.
    virtual void ShowUnwrittenRecords(QWidget* parent, const QString& records) = 0;
};

// The desktop's own dialogs and file manager.
class QtStationDialogs : public StationDialogs {
public:
    QString ChooseConfiguration(QWidget* parent, const QString& start) override;
    QString ChooseBackupFolder(QWidget* parent, const QString& start) override;
    QString ChooseTraceLog(QWidget* parent, const QString& current) override;
    bool ShowFolder(const QString& folder) override;
    bool ConfirmCloseWhileRunning(QWidget* parent) override;
    void ShowUnwrittenRecords(QWidget* parent, const QString& records) override;
};
