#include "startup.h"

#include "Unit1.h"
#include "error_box.h"
#include "korva_application.h"

#include <memory>

int RunConfigurator(int argc, char** argv, korva::FtDriver& driver, const char* desktopFileName) {
    QtDialogs dialogs;
    KorvaApplication application(argc, argv, dialogs, QString::fromLatin1(desktopFileName));
    RunGuarded(dialogs, nullptr, [&] {
        const auto window = std::make_unique<TForm1>(driver, dialogs);
        Form1 = window.get();
        window->show();
        application.exec();
        Form1 = nullptr;
    });
    return 0;
}
