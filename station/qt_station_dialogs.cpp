/*
 * Answers the station window's questions with Qt's stock dialogs and the desktop's file manager.
 * The choosers and the question about closing block until the operator answers, while the box with
 * the unwritten records returns at once. A cancelled chooser gives an empty string, which callers
 * take as no change.
 */
#include "station/station_dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

QString QtStationDialogs::ChooseConfiguration(QWidget* parent, const QString& start) {
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("Open a configuration"), start,
        QStringLiteral(
            "Configurations (*.ini *.bin);;INI files (*.ini);;Images (*.bin);;All files (*)"));
}

QString QtStationDialogs::ChooseBackupFolder(QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Folder for the backups"),
                                             start);
}

QString QtStationDialogs::ChooseTraceLog(QWidget* parent, const QString& current) {
    // Records are appended: an existing log is no file to be asked about replacing.
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Trace log"), current,
                                        QStringLiteral("JSON Lines (*.jsonl);;All files (*)"),
                                        nullptr, QFileDialog::DontConfirmOverwrite);
}

bool QtStationDialogs::ShowFolder(const QString& folder) {
    // fromLocalFile builds a file URL from the plain path, so that a "#" or "%" in a folder's name
    // isn't read as URL syntax. A true result says that the desktop took the request, not that a
    // window has opened.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool QtStationDialogs::ConfirmCloseWhileRunning(QWidget* parent) {
    // No is the default button, so a stray Enter doesn't stop the modules. Any answer but Yes
    // counts as no.
    return QMessageBox::question(parent, QStringLiteral("KORVA Station"),
                                 QStringLiteral("Modules are being written. Stop them after the "
                                                "page in flight and close?"),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void QtStationDialogs::ShowUnwrittenRecords(QWidget* parent, const QString& records) {
    // Not modal: the bench goes on, and the records stay on screen until the operator has
    // kept them.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("KORVA Station"),
                                QStringLiteral("The trace log could not take these records. "
                                               "Copy them and keep them with the lot's papers."),
                                QMessageBox::Close, parent);
    // Nobody holds the box after this method: it deletes itself when closed, or goes with its
    // parent if that is destroyed first.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDetailedText(records);
    box->setModal(false);
    box->show();
}
