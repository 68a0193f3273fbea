#pragma once
// The options of a run, locked while it runs: verify after the write, a backup of each module
// first into a chosen folder, and the trace log, with a button that shows its folder.

#include "station/bench.h"

#include <QGroupBox>

class FittedLabel;
class QCheckBox;
class QPushButton;
class StationDialogs;

class OptionsPanel : public QGroupBox {
    Q_OBJECT

public:
    OptionsPanel(StationDialogs& dialogs, QWidget* parent = nullptr);

    // The panel's options from settings, and back.
    void Load(const korva::station::BenchSettings& settings);
    void Store(korva::station::BenchSettings& settings) const;

    QCheckBox* const Verify;
    QCheckBox* const Backup;
    FittedLabel* const BackupFolder;
    QPushButton* const ChooseBackupFolder;
    FittedLabel* const TraceLog;
    QPushButton* const ChooseTraceLog;
    QPushButton* const ShowTraceLogFolder;

signals:
    void Changed();
    // The trace log's folder could not be shown: why, for the window to say.
    void FolderNotShown(const QString& why);

private:
    void SetBackupFolder(const QString& folder);
    void SetTraceLog(const QString& path);
    void ShowTraceFolder();

    StationDialogs& dialogs_;
    QString backupFolder_;
    QString traceLog_;
};
