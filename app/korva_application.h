#pragma once
// The application object: an exception that escapes an event handler is shown in the
// application's error box and the program goes on.

#include <QApplication>

class Dialogs;

class KorvaApplication : public QApplication {
public:
    KorvaApplication(int& argc, char** argv, Dialogs& dialogs);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    Dialogs& ErrorDialogs;
};
