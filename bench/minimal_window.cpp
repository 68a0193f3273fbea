// The yardstick for the configurator's start-up: a main window with one label, started the
// same way (linked with shown_reporter.cpp).

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("KORVA")));
    window.show();
    return application.exec();
}
