#pragma once
// The exact log of a whole configuration write and read, as the window shows them.

#include <QString>
#include <QStringList>

inline QStringList WriteLog() {
    QStringList log{"Eeprom page sent [0]."};
    for (int page = 1; page <= 31; ++page)
        log << "Page receive ack." << QString("Eeprom page sent [%1].").arg(page);
    log << "Page receive ack."
        << "Send finished.";
    return log;
}

inline QStringList ReadLog() {
    QStringList log{"Eeprom read request, page [0]."};
    for (int page = 1; page <= 31; ++page)
        log << "Eeprom page received." << QString("Eeprom read request, page [%1].").arg(page);
    log << "Eeprom page received."
        << "Eeprom read finished.";
    return log;
}
