/*
 * Turns a command line into a running configurator window and an exit status. Help and version
 * requests are answered before any Qt object exists. After that Qt takes its own options out of
 * the arguments, the rest is checked for at most one file, and the window is built, shown and run
 * inside RunGuarded. The status is 1 when the help or version text cannot be written and 2 for a
 * wrong command line.
 */
#include "app/startup.h"

#include "app/Unit1.h"
#include "app/error_box.h"
#include "app/korva_application.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string HelpText(const BuildInfo& build) {
    return std::string("Usage: ") + build.ProgramName +
           " [FILE.ini]\n"
           "Reads, writes and compares the configuration of a KORVA module over its USB cable,\n"
           "and uploads its firmware.\n"
           "\n"
           "  FILE.ini   read this configuration file into the pages at start\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n"
           "\n"
           "Qt's own options (such as -platform) are taken too. The manual: man "
           "korva-configurator\n";
}

// Writes text to standard output; a full or closed output is an error that is told.
int Print(const BuildInfo& build, const std::string& text) {
    // fputs may only fill the buffer, so a full device often shows up no earlier than the flush;
    // both results are needed to tell.
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", build.ProgramName,
                 std::strerror(errno));
    return 1;
}

int Misuse(const BuildInfo& build, const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", build.ProgramName, message.c_str(),
                 build.ProgramName);
    return 2;
}

} // namespace

int RunConfigurator(int argc, char** argv, korva::FtDriver& driver, const BuildInfo& build) {
    // Before the application object, which needs a display.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        // The scan ends at "--", so in "-- --help" the second word is left to be a file name.
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h")
            return Print(build, HelpText(build));
        if (argument == "--version")
            return Print(build, std::string(build.ProgramName) + " " + KORVA_VERSION + "\n");
    }
    QtDialogs dialogs;
    // Qt shortens argc and argv here, so the strict option check below must come after it. dialogs
    // is declared first because it has to outlive the application that is given it.
    KorvaApplication application(argc, argv, dialogs, QString::fromLatin1(build.DesktopFileName));
    // What Qt's options leave: at most one file, taken as bytes, whatever its encoding.
    std::vector<std::string> files;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument(argv[i]);
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
            continue;
        }
        // A lone "-" is one character long and passes as a file name; "-x" is refused unless "--"
        // came before it.
        if (!optionsEnd && argument.size() > 1 && argument.front() == '-')
            return Misuse(build, "unknown option '" + argument + "'");
        files.push_back(argument);
    }
    if (files.size() > 1)
        return Misuse(build, "one configuration file at most");
    RunGuarded(dialogs, nullptr, [&] {
        const auto window = std::make_unique<TForm1>(driver, dialogs);
        Form1 = window.get();
        window->DriverVersion = QString::fromStdString(build.DriverVersion);
        if (build.Demo)
            window->MarkAsDemo();
        window->show();
        if (!files.empty())
            window->ReadFileAtStart(files.front());
        application.exec();
        // Form1 only borrows the window, so it is cleared before the unique_ptr destroys the
        // window at the end of this block.
        Form1 = nullptr;
    });
    return 0;
}
