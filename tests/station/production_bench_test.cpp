// korva-station's window on its real bench, the production layer, over emulated modules
// (offscreen): each plug-in written once and traced with the tag and the input's digest, a
// fault's tile red with its reason, Stop and Start again, a log that cannot be written, the
// backups, and a GUI thread that is busy while the modules keep their wire's pace.

#include "tests/station/recording_dialogs.h"

#include "config/decoder.h"
#include "configfile/config_file.h"
#include "configfile/ini_file.h"
#include "sim/emulated_driver.h"
#include "sim/sample_configuration.h"
#include "station/production_bench.h"
#include "station/station_window.h"
#include "station/tile_board.h"
#include "station/tile_widget.h"

#include "station/fitted_label.h"
#include "station/options_panel.h"
#include "station/problems_list.h"
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace korva::station;
using korva::Phase;
using namespace std::chrono_literals;
using korva::sim::EmulatedDriver;
using korva::sim::LineTiming;

namespace {

// Long enough for a module at the wire's pace and the station's patience with a busy one.
constexpr int kDeadlineMs = 30000;

// Three cables, their modules unplugged until a test plugs them in, and a configuration that
// differs from what the modules hold.
struct BenchFixture {
    QTemporaryDir Folder;
    EmulatedDriver Driver;
    RecordingDialogs Dialogs;
    std::unique_ptr<ProductionBench> Bench;
    std::unique_ptr<StationWindow> Window;
    BenchSettings Settings;

    explicit BenchFixture(LineTiming timing = LineTiming::Immediate, bool demo = false)
        : Driver({"KORVA", "KORVA", "KORVA"}, timing),
          Bench(std::make_unique<ProductionBench>(Driver, demo)) {
        for (const int device : Driver.ModuleDevices()) {
            Driver.SetEeprom(device, korva::sim::SampleConfiguration());
            Driver.Unplug(device);
        }
        korva::PageValues values;
        korva::DecodeConfigImage(korva::sim::SampleConfiguration(), values);
        values.Pin = "9876";
        Settings.Configuration = Path("site.ini");
        korva::IniFile file(Settings.Configuration);
        korva::SaveConfigFile(file, values);
        Settings.TraceLog = Path("logs/lot/trace.jsonl");
        Settings.Tag = "lot 7";
        Window = std::make_unique<StationWindow>(Bench.get(), Dialogs, Settings);
        Window->Beep = [] {};
        if (demo)
            Window->MarkAsDemo();
        Window->show();
    }
    ~BenchFixture() { Window.reset(); }

    std::string Path(const std::string& name) const {
        return (std::filesystem::path(Folder.path().toStdString()) / name).string();
    }
    // The tile of the cable at path, once the window has one for it.
    TileWidget* TileAt(const std::string& path) const {
        const std::vector<Tile>& tiles = Window->Model().Tiles();
        for (std::size_t i = 0; i < tiles.size(); ++i)
            if (tiles[i].Path == path)
                return Window->Tiles->Tiles().at(i);
        return nullptr;
    }
    const Tile* ModelTile(const std::string& path) const {
        for (const Tile& tile : Window->Model().Tiles())
            if (tile.Path == path)
                return &tile;
        return nullptr;
    }
    // Whether the module at path has written a page.
    bool Writing(const std::string& path) const {
        const Tile* tile = ModelTile(path);
        return tile && tile->Transfer == Phase::Write && tile->Done > 0;
    }
    bool Finished(const std::string& path) const {
        const Tile* tile = ModelTile(path);
        return tile && tile->State == TileState::Finished;
    }
    std::size_t Results() const {
        const Counts& counts = Window->Model().Counted();
        return counts.Ok + counts.Failed + counts.Interrupted;
    }
    std::vector<nlohmann::json> Records() const {
        std::vector<nlohmann::json> records;
        std::ifstream in(Settings.TraceLog);
        for (std::string line; std::getline(in, line);)
            records.push_back(nlohmann::json::parse(line));
        return records;
    }
    bool Idle() const { return Window->Model().Run() == RunState::Idle; }
};

// A fault of the bench, set before the module at cable 1-1 is plugged in or done while it is
// written; what its tile then says.
struct Fault {
    const char* Name;
    std::function<void(EmulatedDriver&)> Before;
    std::function<void(EmulatedDriver&)> During; // none: nothing to do while it runs
    const char* Status;
    QStringList Said; // each in the tile's detail
};

} // namespace

Q_DECLARE_METATYPE(Fault)

class ProductionBenchTest : public QObject {
    Q_OBJECT

private slots:
    // One record per plug-in, carrying the tag, the input's digest (whose start the window
    // shows) and, in a demo, that it is one; the log's new folders are the user's alone.
    void eachPlugInIsWrittenOnceAndTraced_data() {
        QTest::addColumn<bool>("demo");
        QTest::newRow("cables") << false;
        QTest::newRow("demo") << true;
    }
    void eachPlugInIsWrittenOnceAndTraced() {
        QFETCH(bool, demo);
        BenchFixture f(LineTiming::Immediate, demo);
        f.Driver.Replug(0);
        f.Driver.Replug(1);
        f.Window->Start->click();
        QVERIFY(!f.Idle());
        QTRY_COMPARE_WITH_TIMEOUT(f.Window->Model().Counted().Ok, std::size_t(2), kDeadlineMs);
        // Unplugged and plugged in again: a new plug-in; the one that stayed is left alone.
        f.Driver.Unplug(0);
        QTRY_VERIFY_WITH_TIMEOUT(f.ModelTile("1-1")->State == TileState::Waiting, kDeadlineMs);
        f.Driver.Replug(0);
        QTRY_COMPARE_WITH_TIMEOUT(f.Window->Model().Counted().Ok, std::size_t(3), kDeadlineMs);

        const std::vector<nlohmann::json> records = f.Records();
        QCOMPARE(records.size(), std::size_t(3));
        const std::string sha = records[0]["input"]["sha256"];
        QCOMPARE(sha.size(), std::size_t(64));
        QVERIFY(f.Window->Digest->text().contains(QString::fromStdString(sha.substr(0, 12))));
        QStringList serials;
        for (const nlohmann::json& record : records) {
            QCOMPARE(record["status"], "ok");
            QCOMPARE(record["tag"], "lot 7");
            QCOMPARE(record["input"]["sha256"], sha);
            QCOMPARE(record["demo"], demo);
            serials << QString::fromStdString(record["serial"]);
        }
        serials.sort();
        QCOMPARE(serials, QStringList({"KV000001", "KV000001", "KV000002"}));
        QCOMPARE(f.Driver.Eeprom(1), f.Driver.Eeprom(0));
        QVERIFY(f.Driver.Eeprom(0) != korva::sim::SampleConfiguration());

        struct stat folder {};
        QCOMPARE(::stat(f.Path("logs").c_str(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, 0700u);

        // The bench read aloud: the cable, the module, its verdict and what was done.
        const QString spoken = f.TileAt("1-2")->accessibleName();
        for (const char* part : {"1-2", "KV000002", "OK", "written and verified"})
            QVERIFY2(spoken.contains(part), qPrintable(spoken));
        QCOMPARE(spoken.contains("demo"), demo);
    }

    void aFaultIsARedTileWithItsReason_data() {
        QTest::addColumn<Fault>("fault");
        const auto faultAfter = [](korva::sim::ModuleFault fault, int count, int after) {
            return [=](EmulatedDriver& driver) { driver.SetModuleFault(0, fault, count, after); };
        };
        const Fault faults[] = {
            {"stored wrong",
             faultAfter(korva::sim::ModuleFault::CorruptStoredPage, 1, 0),
             {},
             "verify_mismatch",
             {"verify failed: [INPUT2]", " differs"}},
            {"silent mid-write",
             faultAfter(korva::sim::ModuleFault::NoAnswer, korva::sim::kUntilCleared, 12),
             {},
             "no_answer",
             {"no answer during the write after ", "the module is partly written"}},
            {"unplugged mid-write",
             faultAfter(korva::sim::ModuleFault::HoldAnswer, korva::sim::kUntilCleared, 12),
             [](EmulatedDriver& driver) {
                 QTRY_VERIFY_WITH_TIMEOUT(driver.HeldAnswers(0) > 0, kDeadlineMs);
                 driver.Unplug(0);
             },
             "connection_lost",
             {"connection lost during the write after ", "the module is partly written"}},
            {"held by another program",
             [](EmulatedDriver& driver) {
                 driver.SetAccess(0, korva::sim::DeviceAccess::HeldElsewhere);
             },
             {},
             "busy",
             {"busy"}},
        };
        for (const Fault& fault : faults)
            QTest::newRow(fault.Name) << fault;
    }
    void aFaultIsARedTileWithItsReason() {
        QFETCH(Fault, fault);
        BenchFixture f;
        int beeps = 0;
        f.Window->Beep = [&beeps] { ++beeps; };
        fault.Before(f.Driver);
        f.Driver.Replug(0);
        f.Window->Start->click();
        if (fault.During)
            fault.During(f.Driver);
        QTRY_VERIFY_WITH_TIMEOUT(f.Finished("1-1"), kDeadlineMs);
        QCOMPARE(std::string(korva::Token(f.ModelTile("1-1")->Result.Code)),
                 std::string(fault.Status));
        const TileWidget& tile = *f.TileAt("1-1");
        QCOMPARE(tile.Look(), TileLook::Failed);
        for (const QString& said : fault.Said)
            QVERIFY2(tile.Detail().text().contains(said), qPrintable(tile.Detail().text()));
        QCOMPARE(beeps, 1);

        // Said once per plug-in: a good module served later finds the fault's still told once.
        f.Driver.Replug(1);
        QTRY_VERIFY_WITH_TIMEOUT(f.Finished("1-2"), kDeadlineMs);
        QCOMPARE(f.Window->Model().Counted().Failed, std::size_t(1));
        QCOMPARE(f.Records().size(), std::size_t(2));
    }

    // Stop ends the write in flight; Start again writes the module still plugged in.
    void stopMidWriteThenStartAgainWritesTheModuleStillThere() {
        BenchFixture f(LineTiming::Wire9600);
        f.Driver.Replug(0);
        f.Window->Start->click();
        QTRY_VERIFY_WITH_TIMEOUT(f.Writing("1-1"), kDeadlineMs);
        f.Window->Stop->click();
        f.Window->Stop->click(); // twice: one stop
        QTRY_VERIFY_WITH_TIMEOUT(f.Idle(), kDeadlineMs);
        QCOMPARE(f.Window->Model().Counted().Interrupted, std::size_t(1));
        QCOMPARE(f.TileAt("1-1")->Look(), TileLook::Interrupted);

        f.Window->Start->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.Window->Model().Counted().Ok, std::size_t(1), kDeadlineMs);
        const std::vector<nlohmann::json> records = f.Records();
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(records[0]["status"], "interrupted");
        QCOMPARE(records[1]["status"], "ok");
    }

    // A log that cannot be appended to is a banner and holds new plug-ins until it can be; a
    // record it still owes at the end is handed to the operator.
    void aLogThatCannotBeWrittenHoldsPlugInsAndLosesNoRecord() {
        BenchFixture f;
        std::filesystem::create_directories(f.Settings.TraceLog); // a folder: no log
        f.Driver.Replug(0);
        f.Window->Start->click();
        QTRY_VERIFY_WITH_TIMEOUT(f.Window->Banner->isVisible(), kDeadlineMs);
        QVERIFY(!f.Driver.WaitForCounters(
            0, [](const korva::sim::ModuleCounters& c) { return c.FramesReceived > 0; }, 1s));

        std::filesystem::remove(f.Settings.TraceLog);
        QTRY_COMPARE_WITH_TIMEOUT(f.Window->Model().Counted().Ok, std::size_t(1), kDeadlineMs);
        QVERIFY(!f.Window->Banner->isVisible());
        QCOMPARE(f.Records().size(), std::size_t(1));

        // Gone again while a module is written: its record waits, and Stop hands it over.
        std::filesystem::remove(f.Settings.TraceLog);
        std::filesystem::create_directories(f.Settings.TraceLog);
        f.Driver.Replug(1);
        QTRY_VERIFY_WITH_TIMEOUT(f.Finished("1-2") && f.Window->Banner->isVisible(), kDeadlineMs);
        f.Window->Stop->click();
        QTRY_VERIFY_WITH_TIMEOUT(f.Idle(), kDeadlineMs);
        QCOMPARE(f.Dialogs.Unwritten.size(), 1);
        const nlohmann::json owed = nlohmann::json::parse(f.Dialogs.Unwritten[0].toStdString());
        QCOMPARE(owed["serial"], "KV000002");
        QCOMPARE(owed["tag"], "lot 7");
    }

    // Each plug-in backed up into the folder under its serial number and time.
    void backupsAreNamedBySerialAndTime() {
        BenchFixture f;
        const std::string folder = f.Path("backups.d");
        std::filesystem::create_directory(folder);
        BenchSettings settings = f.Window->Settings();
        settings.Backup = true;
        settings.BackupFolder = folder;
        f.Window->Options->Load(settings);
        f.Driver.Replug(0);
        f.Window->Start->click();
        QTRY_VERIFY_WITH_TIMEOUT(f.Finished("1-1"), kDeadlineMs);
        QCOMPARE(f.ModelTile("1-1")->Result.Code, korva::Status::Ok);
        QStringList names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names << QString::fromStdString(entry.path().filename().string());
        names.sort();
        QCOMPARE(names.size(), 2);
        const QRegularExpression named("^KV000001-\\d{8}T\\d{6}Z?\\.(bin|ini)$");
        for (const QString& name : names)
            QVERIFY2(named.match(name).hasMatch(), qPrintable(name));
    }

    // A file that changed or went since it was checked is taken as it is at Start.
    void startReadsTheFileAsItIsNow() {
        BenchFixture f;
        std::filesystem::remove(f.Settings.Configuration);
        f.Window->Start->click();
        QVERIFY(f.Idle());
        QVERIFY(f.Window->Problems->Texts().join('\n').contains("Not started: "));
        QVERIFY(f.Window->Problems->Texts().join('\n').contains("site.ini"));
    }

    // The window never serves a session: a GUI thread busy for two seconds in the middle of a
    // write leaves the module's pages at the wire's pace, and the tile catches up after.
    void aBusyWindowDoesNotSlowTheModules() {
        BenchFixture f(LineTiming::Wire9600);
        f.Driver.Replug(0);
        f.Window->Start->click();
        QTRY_VERIFY_WITH_TIMEOUT(f.Finished("1-1"), kDeadlineMs);
        const double alone = f.ModelTile("1-1")->Result.Seconds;

        f.Driver.Replug(1);
        QTRY_VERIFY_WITH_TIMEOUT(f.Writing("1-2"), kDeadlineMs);
        std::this_thread::sleep_for(2s); // the GUI thread busy, as with a slow redraw
        QTRY_VERIFY_WITH_TIMEOUT(f.Finished("1-2"), kDeadlineMs);
        const double busy = f.ModelTile("1-2")->Result.Seconds;
        QVERIFY2(busy <= alone * 1.1,
                 qPrintable(QStringLiteral("%1 s against %2 s alone").arg(busy).arg(alone)));
        QCOMPARE(f.TileAt("1-2")->Look(), TileLook::Passed);
    }
};

QTEST_MAIN(ProductionBenchTest)
#include "production_bench_test.moc"
