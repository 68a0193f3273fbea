/*
 * Lets the operator choose verifying, backups and the trace log, and copies these choices from and
 * to BenchSettings. The two paths live in members, with labels showing them; the setters keep both
 * in step. An operator's change is announced by Changed, while Load stays quiet; Store reads the
 * present state. Dialogs and the file manager are reached through StationDialogs, and a folder
 * that cannot be shown is reported by FolderNotShown.
 */
#include "station/options_panel.h"

#include "station/fitted_label.h"
#include "station/station_dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

QString FromBytes(const std::string& path) {
    return QString::fromStdString(path);
}
std::string ToBytes(const QString& path) {
    return path.toStdString();
}

} // namespace

OptionsPanel::OptionsPanel(StationDialogs& dialogs, QWidget* parent)
    : QGroupBox(QStringLiteral("Options"), parent),
      Verify(new QCheckBox(QStringLiteral("&Verify after write"))),
      Backup(new QCheckBox(QStringLiteral("&Back up each module first"))),
      BackupFolder(new FittedLabel(1, Qt::ElideMiddle)),
      ChooseBackupFolder(new QPushButton(QStringLiteral("C&hoose folder\u2026"))),
      TraceLog(new FittedLabel(1, Qt::ElideMiddle)),
      ChooseTraceLog(new QPushButton(QStringLiteral("Change &log\u2026"))),
      ShowTraceLogFolder(new QPushButton(QStringLiteral("&Show folder"))), dialogs_(dialogs) {
    setObjectName(QStringLiteral("optionsPanel"));
    Verify->setObjectName(QStringLiteral("verify"));
    Backup->setObjectName(QStringLiteral("backup"));
    ChooseBackupFolder->setObjectName(QStringLiteral("chooseBackupFolder"));
    ChooseTraceLog->setObjectName(QStringLiteral("chooseTraceLog"));
    ShowTraceLogFolder->setObjectName(QStringLiteral("showTraceLogFolder"));
    BackupFolder->setAccessibleName(QStringLiteral("Backup folder"));
    TraceLog->setAccessibleName(QStringLiteral("Trace log"));
    ChooseBackupFolder->setAccessibleName(QStringLiteral("Choose the backup folder"));
    ChooseTraceLog->setAccessibleName(QStringLiteral("Choose the trace log"));
    ShowTraceLogFolder->setAccessibleName(QStringLiteral("Show the trace log's folder"));

    auto* traceCaption = new QLabel(QStringLiteral("Trace log:"));
    // The layout is installed on the panel, so adding a widget makes the panel its parent; the
    // widgets created without one get their owner that way.
    auto* grid = new QGridLayout(this);
    grid->addWidget(Verify, 0, 0, 1, 3);
    grid->addWidget(Backup, 1, 0, 1, 3);
    grid->addWidget(BackupFolder, 2, 0, 1, 2);
    grid->addWidget(ChooseBackupFolder, 2, 2);
    grid->addWidget(traceCaption, 3, 0, 1, 3);
    grid->addWidget(TraceLog, 4, 0, 1, 3);
    grid->addWidget(ChooseTraceLog, 5, 1);
    grid->addWidget(ShowTraceLogFolder, 5, 2);
    grid->setColumnStretch(0, 1);

    connect(Verify, &QCheckBox::toggled, this, &OptionsPanel::Changed);
    connect(Backup, &QCheckBox::toggled, this, &OptionsPanel::Changed);
    connect(ChooseBackupFolder, &QPushButton::clicked, this, [this] {
        const QString folder = dialogs_.ChooseBackupFolder(this, backupFolder_);
        if (folder.isEmpty())
            return;
        // The folder goes in first: ticking the box emits Changed through toggled, and a receiver
        // that then calls Store must find the new folder.
        SetBackupFolder(folder);
        Backup->setChecked(true);
        // setChecked emits nothing when the box is already ticked, so a mere change of folder
        // needs its own Changed. When the box was off, Changed comes twice.
        emit Changed();
    });
    connect(ChooseTraceLog, &QPushButton::clicked, this, [this] {
        const QString path = dialogs_.ChooseTraceLog(this, traceLog_);
        if (path.isEmpty())
            return;
        SetTraceLog(path);
        emit Changed();
    });
    connect(ShowTraceLogFolder, &QPushButton::clicked, this, &OptionsPanel::ShowTraceFolder);
}

void OptionsPanel::Load(const korva::station::BenchSettings& settings) {
    // Blocks the panel's own signals, not the check boxes': their toggled still fires but Changed
    // is not sent on, so loading does not look like an operator's choice.
    const QSignalBlocker quiet(this);
    Verify->setChecked(settings.Verify);
    Backup->setChecked(settings.Backup);
    SetBackupFolder(FromBytes(settings.BackupFolder));
    SetTraceLog(FromBytes(settings.TraceLog));
}

// Overwrites these four fields only; the others in settings keep their values.
void OptionsPanel::Store(korva::station::BenchSettings& settings) const {
    settings.Verify = Verify->isChecked();
    settings.Backup = Backup->isChecked();
    settings.BackupFolder = ToBytes(backupFolder_);
    settings.TraceLog = ToBytes(traceLog_);
}

void OptionsPanel::SetBackupFolder(const QString& folder) {
    // Store reads this member, so the label's "no folder chosen" cannot end up as a path.
    backupFolder_ = folder;
    BackupFolder->setText(folder.isEmpty() ? QStringLiteral("no folder chosen")
                                           : QDir::toNativeSeparators(folder));
}

void OptionsPanel::SetTraceLog(const QString& path) {
    traceLog_ = path;
    TraceLog->setText(QDir::toNativeSeparators(path));
}

void OptionsPanel::ShowTraceFolder() {
    // For /data/bench/trace.jsonl this is /data/bench. The log file itself need not exist, but the
    // folder must before a file manager is asked.
    const QString folder = QFileInfo(traceLog_).absolutePath();
    if (!QFileInfo(folder).isDir())
        emit FolderNotShown(QStringLiteral("%1 does not exist yet.").arg(folder));
    else if (!dialogs_.ShowFolder(folder))
        emit FolderNotShown(QStringLiteral("No file manager could show %1.").arg(folder));
}
