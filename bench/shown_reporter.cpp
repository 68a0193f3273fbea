// Linked into a window program, this reports the moment its first window is on screen: once
// a window has been exposed (which paints it), it prints "shown" on standard output, then
// ends the program. It hooks itself in when the application object is constructed, so the
// program's own start-up code stays exactly as it is.

#include "bench/startup_bench.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

class ShownReporter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!reported_ && event->type() == QEvent::Expose && watched->isWindowType() &&
            static_cast<QWindow*>(watched)->isExposed()) {
            reported_ = true;
            // The window paints while it handles the expose event; report once it has, and
            // end once the work that painting queued has run too (the configurator finishes
            // its window then), so that peak memory counts the whole window.
            QTimer::singleShot(0, this, [this] {
                std::puts(korva::bench::kShownLine);
                std::fflush(stdout);
                QTimer::singleShot(0, this, [] { QCoreApplication::quit(); });
            });
        }
        return false;
    }

private:
    bool reported_ = false;
};

void InstallShownReporter() {
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new ShownReporter(application));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallShownReporter)
