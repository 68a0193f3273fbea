// korva-station's window in the middle of a day at the bench, for screenshots and a look by
// eye: a recording bench started on site.ini, then the preview bench's events. Built with the
// tests, never installed.
//   station_preview [CABLES] [--demo]     CABLES: 4 (default) to 64

#include "tests/station/preview_bench.h"
#include "tests/station/recording_bench.h"
#include "tests/station/recording_dialogs.h"

#include "station/station_window.h"

#include <QApplication>
#include <QPushButton>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    int cables = 4;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--demo")
            demo = true;
        else if (const int n = std::atoi(argv[i]); n >= 1 && n <= 64)
            cables = n;
        else
            return std::fprintf(stderr, "usage: station_preview [CABLES] [--demo]\n"), 2;
    }
    RecordingBench bench;
    RecordingDialogs dialogs;
    korva::station::BenchSettings settings;
    settings.Configuration = "/srv/bench/site.ini";
    settings.TraceLog = "/home/operator/.local/share/korva-station/trace.jsonl";
    settings.Tag = "lot 42";
    StationWindow window(&bench, dialogs, settings);
    if (demo)
        window.MarkAsDemo();
    window.show();
    window.Start->click();
    for (korva::station::BenchEvent& event : PreviewBench(cables))
        window.Inbox().Push(std::move(event));
    return QApplication::exec();
}
