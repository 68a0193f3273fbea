#include "app/korva_application.h"

#include "app/error_box.h"

KorvaApplication::KorvaApplication(int& argc, char** argv, Dialogs& dialogs,
                                   const QString& desktopFileName)
    : QApplication(argc, argv), errorDialogs_(dialogs) {
    // The title names the program (error box caption, WM class); the window keeps its own
    // caption, so no display name is set that the platform would append to it.
    setApplicationName(kApplicationTitle);
    setDesktopFileName(desktopFileName);
}

bool KorvaApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunGuarded(errorDialogs_, activeWindow(),
               [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
