#pragma once
// The application object: an exception that escapes an event handler is shown in the
// application's error box and the program goes on.

#include <QApplication>

class Dialogs;

class KorvaApplication : public QApplication {
public:
    // desktopFileName links the windows to their desktop entry and icon.
    KorvaApplication(int& argc, char** argv, Dialogs& dialogs,
                     const QString& desktopFileName = QStringLiteral("org.korva.Configurator"));
    bool notify(QObject* receiver, QEvent* event) override;

private:
    Dialogs& errorDialogs_;
};
