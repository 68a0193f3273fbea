#pragma once
// The exact log of a whole transfer, as the window shows it.

#include "config/protocol.h"
#include "link/command_board.h"

#include <QString>
#include <QStringList>

// The three kinds of line a transfer logs: one for each page it sends or asks for, one for
// each answer, and one at its end.
struct TransferLines {
    QString Page; // takes the page number
    QString Answer;
    QString Finished;
};

inline TransferLines LinesOf(korva::Command command) {
    switch (command) {
    case korva::Command::ConfigWrite:
        return {"Eeprom page sent [%1].", "Page receive ack.", "Send finished."};
    case korva::Command::ConfigRead:
        return {"Eeprom read request, page [%1].", "Eeprom page received.",
                "Eeprom read finished."};
    case korva::Command::FirmwareUpload:
        return {"Firmware page sent [%1].", "Page receive ack.", "Send finished."};
    case korva::Command::None:
        break;
    }
    return {};
}

// The log of a transfer of `pages` pages that runs undisturbed.
inline QStringList TransferLog(korva::Command command, int pages) {
    const TransferLines lines = LinesOf(command);
    QStringList log{lines.Page.arg(0)};
    for (int page = 1; page < pages; ++page)
        log << lines.Answer << lines.Page.arg(page);
    return log << lines.Answer << lines.Finished;
}

// The line that tells how far a stopped transfer came.
inline QString StopLine(korva::Command command, int done, int total) {
    switch (command) {
    case korva::Command::ConfigWrite:
        return QString("Configuration write stopped after %1 of %2 pages; write the "
                       "configuration again.")
            .arg(done)
            .arg(total);
    case korva::Command::ConfigRead:
        return QString("Configuration read stopped after %1 of %2 pages.").arg(done).arg(total);
    case korva::Command::FirmwareUpload:
        return QString("Firmware upload stopped after %1 of %2 pages; upload the firmware again.")
            .arg(done)
            .arg(total);
    case korva::Command::None:
        break;
    }
    return {};
}

// A whole configuration write and read: every page of the image.
inline QStringList WriteLog() {
    return TransferLog(korva::Command::ConfigWrite, int(korva::kImagePageCount));
}
inline QStringList ReadLog() {
    return TransferLog(korva::Command::ConfigRead, int(korva::kImagePageCount));
}
