#include "startup.h"

#include "Unit1.h"
#include "error_box.h"
#include "korva_application.h"
#include "window_size_memory.h"

#include <memory>
#include <optional>

int RunConfigurator(int argc, char** argv, korva::FtDriver& driver, const char* desktopFileName) {
    QtDialogs dialogs;
    KorvaApplication application(argc, argv, dialogs, QString::fromLatin1(desktopFileName));
    RunGuarded(dialogs, nullptr, [&] {
        // With the size from an earlier start the window shows before its larger pages are
        // built; the first start builds it whole and keeps its size for the next.
        const WindowSizeMemory sizes = WindowSizeMemory::ForThisDisplay();
        const std::optional<QSize> earlier = sizes.Load();
        const std::unique_ptr<TForm1> window =
            earlier ? std::make_unique<TForm1>(driver, dialogs, *earlier)
                    : std::make_unique<TForm1>(driver, dialogs);
        QObject::connect(window.get(), &TForm1::Settled, window.get(), [&] {
            if (window->size() != earlier)
                sizes.Save(window->size());
        });
        Form1 = window.get();
        window->show();
        application.exec();
        Form1 = nullptr;
    });
    return 0;
}
