// korva-station: the production bench's window.

#include "station/command_line.h"
#include "station/station_dialogs.h"
#include "station/station_window.h"
#include "station/trace_log_path.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <variant>

namespace {

int Misuse(const std::string& message) {
    std::fprintf(stderr, "korva-station: %s (see korva-station --help)\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<std::string> answer = EarlyAnswer(argc, argv)) {
        if (std::fputs(answer->c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
            return 0;
        std::fprintf(stderr, "korva-station: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return 1;
    }
    if (const std::optional<std::string> argument = NonUtf8Argument(argc, argv))
        return Misuse("the argument '" + *argument + "' is not UTF-8 text");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korva-station"));
    QApplication::setApplicationVersion(QStringLiteral(KORVA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korva.Station"));
    const auto parsed =
        ParseCommandLine(QApplication::arguments().mid(1), korva::station::DefaultTraceLog());
    if (const auto* problem = std::get_if<std::string>(&parsed))
        return Misuse(*problem);
    const StationCommandLine& line = std::get<StationCommandLine>(parsed);

    QtStationDialogs dialogs;
    // No bench yet: the window shows the options and the file chosen, and Start stays off.
    StationWindow window(nullptr, dialogs, line.Settings);
    if (line.Demo)
        window.MarkAsDemo();
    window.show();
    return QApplication::exec();
}
