// korva-station: the production bench's window, on the cables through libftdi1, or with
// --demo on emulated modules that arrive once Start is pressed.

#include "link/ftdi_driver.h"
#include "production/bench_lock.h"
#include "sim/arrival_schedule.h"
#include "sim/demo_modules.h"
#include "station/command_line.h"
#include "station/problems_list.h"
#include "station/production_bench.h"
#include "station/station_dialogs.h"
#include "station/station_window.h"
#include "station/stop_signals.h"
#include "station/trace_log_path.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

namespace {

int Misuse(const std::string& message) {
    std::fprintf(stderr, "korva-station: %s (see korva-station --help)\n", message.c_str());
    return 2;
}

// The window, its bench and the driver behind it, for as long as the application runs.
int Run(korva::FtDriver& driver, const StationCommandLine& line,
        const std::function<void()>& started) {
    QtStationDialogs dialogs;
    korva::station::ProductionBench bench(driver, line.Demo, started);
    StationWindow window(&bench, dialogs, line.Settings);
    if (line.Demo)
        window.MarkAsDemo();
    if (!OnStopSignals(&window, [&window] { window.CloseUnasked(); }))
        std::fprintf(stderr, "korva-station: SIGTERM and SIGHUP cannot be caught: %s\n",
                     std::strerror(errno));
    window.show();
    if (line.StartAtOnce) {
        window.Start->click();
        if (window.Model().Run() == korva::station::RunState::Idle)
            for (const QString& problem : window.Problems->Texts())
                std::fprintf(stderr, "korva-station: --start: %s\n",
                             qPrintable(problem.mid(problem.indexOf(QLatin1Char(' ')) + 1)));
    }
    return QApplication::exec();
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
    // A closed pipe on standard error is no reason to end a run with modules in flight.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korva-station"));
    QApplication::setApplicationVersion(QStringLiteral(KORVA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korva.Station"));
    auto parsed =
        ParseCommandLine(QApplication::arguments().mid(1), korva::station::DefaultTraceLog());
    if (const auto* problem = std::get_if<std::string>(&parsed))
        return Misuse(*problem);
    StationCommandLine& line = std::get<StationCommandLine>(parsed);

    if (line.Demo) {
        if (!line.LogGiven)
            line.Settings.TraceLog = korva::station::DefaultTraceLog(true);
        korva::sim::EmulatedDriver driver(korva::sim::DemoModules(line.Settings.DemoModules),
                                          korva::sim::LineTiming::Wire9600);
        korva::sim::LoadSampleConfiguration(driver);
        // Each Start brings every module once more, one after another.
        std::optional<korva::sim::ArrivalSchedule> arrivals;
        return Run(driver, line, [&] {
            arrivals.reset();
            arrivals.emplace(driver);
        });
    }

    // One bench, one station: a second one would open the same modules.
    korva::BenchLock lock;
    if (const auto refused = lock.Take(korva::BenchLockPath(), "korva-station")) {
        std::fprintf(stderr, "korva-station: %s\n", refused->c_str());
        // Said on the screen too where there is one to say it on: a bench's station is
        // usually started from its menu, not a terminal.
        if (QGuiApplication::platformName() != QStringLiteral("offscreen") &&
            QGuiApplication::platformName() != QStringLiteral("minimal"))
            QMessageBox::critical(nullptr, QStringLiteral("KORVA Station"),
                                  QString::fromStdString(*refused));
        return 1;
    }
    korva::FtdiDriver driver;
    return Run(driver, line, {});
}
