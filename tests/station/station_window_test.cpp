// korva-station's window on a recording bench, offscreen: the tiles fit a small bench screen
// and follow their modules in words, symbols, colour and speech; the configuration, options,
// Start and Stop; the trace log's banner; the results and counts; events from another thread.

#include "tests/station/preview_bench.h"
#include "tests/station/recording_bench.h"
#include "tests/station/recording_dialogs.h"

#include "station/fitted_label.h"
#include "station/options_panel.h"
#include "station/problems_list.h"
#include "station/results_list.h"
#include "station/shown_text.h"
#include "station/station_window.h"
#include "station/tile_board.h"
#include "station/tile_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

using namespace korva::station;
using korva::Phase;
using korva::Status;

// Drives the whole window from outside: a fixture builds it on a bench and dialogs that record
// their calls, the tests feed it bench events or click its buttons, and then they read back the
// widgets, the model's run state and the recorded calls. Events pass through the window's inbox
// and reach the tiles, results and counts when the event loop runs, so a test that pushes must let
// the loop turn before it looks. Each test builds its own fixture; what they share is the
// application, whose font one test changes and puts back.
Q_DECLARE_METATYPE(TileLook)
Q_DECLARE_METATYPE(korva::Status)

namespace {

// An empty configuration stands for a window opened without a file. Count and DemoModules have no
// widget in these tests; the start test looks for 5 and 2 again in what the bench receives, to
// show that they pass through the window unchanged.
korva::station::BenchSettings Settings(const std::string& configuration = "site.ini") {
    korva::station::BenchSettings settings;
    settings.Configuration = configuration;
    settings.TraceLog = "/var/tmp/korva-station-test/trace.jsonl";
    settings.Count = 5;
    settings.DemoModules = 2;
    return settings;
}

// The window keeps using the bench and the dialogs after it is built, and its beep refers back to
// the fixture, so a fixture must stay where it was made.
struct StationFixture {
    // Declared ahead of Window, as is Dialogs, because members are destroyed in reverse order: the
    // window goes first, while both still exist.
    RecordingBench Bench;
    RecordingDialogs Dialogs;
    std::unique_ptr<StationWindow> Window;
    int Beeps = 0;

    // Without a bench the window gets a null pointer, though Bench itself still exists and simply
    // records nothing.
    explicit StationFixture(const korva::station::BenchSettings& settings = Settings(),
                            bool withBench = true)
        : Window(std::make_unique<StationWindow>(withBench ? &Bench : nullptr, Dialogs, settings)) {
        // Replaces the sound with a counter, so that a test can check how often the window would
        // have beeped.
        Window->Beep = [this] { ++Beeps; };
    }

    // The events as the bench's threads leave them, then the wake-up that takes them: the
    // eventfd is readable at once, so one pass of the event loop serves it.
    void Feed(std::vector<BenchEvent> events) {
        // The events of one call are pushed before the loop runs, so the window meets them as one
        // batch. That matters to the beeps, which count batches with a failure and not failures.
        for (BenchEvent& event : events)
            Window->Inbox().Push(std::move(event));
        QCoreApplication::processEvents();
    }
    // The index is the place on the board from 0, not the port's number: a lone module on 1-7 is
    // at index 0. An index without a tile throws from at() and does not read past the end.
    TileWidget& Tile(std::size_t index) const { return *Window->Tiles->Tiles().at(index); }
    QStringList Problems() const { return Window->Problems->Texts(); }
};

// The hue of a colour in degrees, for "green" and "red" without pinning a shade.
int Hue(const QColor& colour) {
    return colour.toHsv().hue();
}

// Whether font is at least factor times the desktop font, in points or pixels as it is given.
bool AtLeastTimes(const QFont& font, double factor) {
    // Qt reports a point size of -1 for a font that was set in pixels, so the sign tells which
    // unit to compare in. The small allowance keeps a rounding error in the product from failing a
    // font of exactly the right size.
    const QFont desktop = QApplication::font();
    if (desktop.pointSizeF() > 0)
        return font.pointSizeF() >= factor * desktop.pointSizeF() - 1e-6;
    return font.pixelSize() >= factor * desktop.pixelSize();
}

// The tile's fill as painted, away from its text and border.
QColor PaintedFill(TileWidget& tile) {
    // Renders the widget into an image, so the test sees the colour that was really painted and
    // not just the one asked for in a palette or style.
    const QImage image = tile.grab().toImage();
    // The sample lies 8 pixels in from the right and bottom edges. A layout that puts text or a
    // wider border there would change what the colour tests read.
    return image.pixelColor(image.width() - 8, image.height() - 8);
}

} // namespace

// QTest runs the private slots one by one in the order they are declared. A slot whose name ends
// in _data is not a test: it fills the table for the test of the same name, which then runs once
// for each row.
class StationWindowTest : public QObject {
    Q_OBJECT

private slots:
    // At the desktop's font as it is and one a point larger (a common desktop's choice).
    void sixteenTilesFitABenchScreenOf1366By768_data() {
        QTest::addColumn<double>("larger");
        QTest::newRow("desktop font") << 0.0;
        QTest::newRow("a point larger") << 1.0;
    }
    void sixteenTilesFitABenchScreenOf1366By768() {
        QFETCH(double, larger);
        const QFont desktop = QApplication::font();
        QFont font = desktop;
        font.setPointSizeF(desktop.pointSizeF() + larger);
        // The font is set before the fixture exists, so that the window is built and laid out with
        // it.
        QApplication::setFont(font);
        // A failed QVERIFY returns from the slot at once, so the font is put back by a guard;
        // otherwise it would leak into the tests that follow. The fixture is declared later and is
        // therefore gone before the guard runs.
        const auto restore = qScopeGuard([&] { QApplication::setFont(desktop); });
        StationFixture f;
        f.Window->resize(1366, 768);
        f.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
        f.Feed(PreviewBench(16));
        QCOMPARE(f.Window->Tiles->Tiles().size(), std::size_t(16));
        // The tiles must fit by arranging themselves, not by pushing the window beyond the screen.
        QCOMPARE(f.Window->size(), QSize(1366, 768));

        const QWidget* viewport = f.Window->Tiles->viewport();
        // A tile counts as in view when its rectangle, moved into the viewport's coordinates, lies
        // wholly inside it and the tile has at least its minimum size. Without the size test,
        // tiles squeezed until their text is cut would pass.
        const auto allInView = [&] {
            for (const TileWidget* tile : f.Window->Tiles->Tiles()) {
                const QRect shown(tile->mapTo(viewport, QPoint(0, 0)), tile->size());
                if (!viewport->rect().contains(shown) ||
                    tile->size().width() < tile->minimumSizeHint().width() ||
                    tile->height() < tile->minimumSizeHint().height())
                    return false;
            }
            return true;
        };
        // The layout may settle some passes of the event loop after the tiles appear, so the check
        // is repeated for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(allInView(), 10000);

        QVERIFY(!f.Window->Tiles->verticalScrollBar()->isVisible());
        QVERIFY(!f.Window->Tiles->horizontalScrollBar()->isVisible());
        // Four columns for 16 tiles make four full rows.
        QCOMPARE(f.Window->Tiles->Columns(), 4);

        // Numbered in port order, each readable from afar and nothing of it cut off.
        for (std::size_t i = 0; i < 16; ++i) {
            TileWidget& tile = f.Tile(i);
            // arg() fills both places with the same number: index 0 gives "Cable 1, 1-1," and
            // index 9 gives "Cable 10, 1-10,". Ports are thus ordered by number; ordered as text,
            // 1-10 would come before 1-2.
            QVERIFY(tile.accessibleName().startsWith(QStringLiteral("Cable %1, 1-%1,").arg(i + 1)));
            const QLabel& status = tile.StatusLabel();
            // The application's font is read afresh here, so in the second row the status must be
            // three times the larger font.
            QVERIFY2(AtLeastTimes(status.font(), 3.0), qPrintable(status.font().toString()));
            // Checks the whole vocabulary and not just the word now shown, since a tile's status
            // changes while its size stays.
            for (const QString& word : AllStatusWords())
                QVERIFY2(status.fontMetrics().horizontalAdvance(word) <=
                             status.contentsRect().width(),
                         qPrintable(word));
            const FittedLabel& detail = tile.Detail();
            for (const QString& line : detail.shownLines())
                QVERIFY2(detail.fontMetrics().horizontalAdvance(line) <= detail.width(),
                         qPrintable(line));
        }
    }

    void aLongMessageIsCutToTwoLinesAndKeptWhole() {
        StationFixture f;
        f.Window->show();
        // One unbroken run of 400 letters offers no space to wrap at, the hardest case for
        // cutting.
        const std::string message(400, 'x');
        // No plug-in comes first: a result for a port not seen before is enough to make its tile.
        f.Feed({ModuleResult{"KV1", "1-1", Status::VerifyMismatch, "verify failed", message, 3}});
        const FittedLabel& detail = f.Tile(0).Detail();
        // Where the lines break depends on the label's width, which it has only once it is laid
        // out.
        QTRY_VERIFY(detail.width() > 0);
        const QStringList lines = detail.shownLines();
        QCOMPARE(lines.size(), 2);
        // The second line ends in an ellipsis (U+2026), the sign that something was cut. The whole
        // text stays in the tool tip and in the accessible name.
        QVERIFY(lines.back().endsWith(QChar(0x2026)));
        QCOMPARE(detail.toolTip(), QString("verify failed: ") + QString::fromStdString(message));
        QVERIFY(f.Tile(0).accessibleName().endsWith(QString::fromStdString(message)));
    }

    // A module's or the bench's text of any length is cut to fit: no tile, column or window
    // grows by it.
    void longTextsFromOutsideChangeNoSize() {
        StationFixture f;
        f.Window->show();
        // The banner is already up with a short text when the sizes are taken. If it first
        // appeared with the long text, its own height would change the window's minimum and hide
        // what is being tested.
        f.Feed({ModulePlugged{"KV1", "1-1"}, TraceLogFailed{"short"}});
        QTRY_VERIFY(f.Tile(0).isVisible());
        const QSize window = f.Window->minimumSizeHint();
        const QSize tile = f.Tile(0).minimumSizeHint();
        const int serialColumn = f.Window->Results->columnWidth(ResultsList::Serial);
        const std::string endless(3000, 'W');
        // Puts 3000 wide letters wherever outside text can enter: serial, result words, message
        // and the banner. The endless port path is new to the board and makes a second tile,
        // compared below with the size of the first.
        f.Feed({ModulePlugged{endless, "1-1"},
                ModuleResult{endless, "1-1", Status::NoAnswer, endless, endless, 1},
                ModulePlugged{endless, endless}, TraceLogFailed{endless}});
        QCOMPARE(f.Tile(0).minimumSizeHint(), tile);
        QCOMPARE(f.Tile(1).minimumSizeHint(), tile);
        QCOMPARE(f.Window->minimumSizeHint(), window);
        QCOMPARE(f.Window->Results->columnWidth(ResultsList::Serial), serialColumn);
    }

    void aTileSpeaksItsCableModuleAndProgress() {
        StationFixture f;
        f.Feed({ModulePlugged{"KV000001", "1-1"}, ModulePlugged{"KV000002", "1-2"}});
        f.Feed({ModulePlugged{"KV000003", "1-3"}});
        const TileWidget& tile = f.Tile(2);
        // Asks Qt's accessibility layer, as a screen reader would, so the test also covers the way
        // from the tile to that interface. The query takes a non-const object, hence the cast.
        const auto spoken = [&] {
            QAccessibleInterface* accessible =
                QAccessible::queryAccessibleInterface(const_cast<TileWidget*>(&tile));
            return accessible->text(QAccessible::Name);
        };
        // The times agree with 0.05 s for each page left in the phase at hand: 32 - 12 = 20 pages
        // give 1.0 s, and one page gives 0.05 s, shown as 0.1. The last step shows that unplugging
        // drops the serial but keeps the cable's number and port.
        const std::vector<std::pair<BenchEvent, QString>> steps{
            {ModuleProgress{"KV000003", "1-3", Phase::Write, 12, 32},
             "Cable 3, 1-3, KV000003, writing, 12 of 32 pages, 1.0 s left"},
            {ModuleProgress{"KV000003", "1-3", Phase::Verify, 31, 32},
             "Cable 3, 1-3, KV000003, verifying, 31 of 32 pages, 0.1 s left"},
            {ModuleResult{"KV000003", "1-3", Status::Ok, "written and verified", "", 3.2},
             "Cable 3, 1-3, KV000003, OK, written and verified"},
            {ModuleUnplugged{"KV000003", "1-3"}, "Cable 3, 1-3, waiting for a module"},
        };
        // Between the plug-in and the first progress there are no pages to count, so the tile
        // names the opening instead.
        QCOMPARE(spoken(), QString("Cable 3, 1-3, KV000003, starting, opening the module"));
        for (const auto& [event, words] : steps) {
            f.Feed({event});
            QCOMPARE(spoken(), words);
        }
    }

    void aTileShowsItsWorkAndTheTimeLeft() {
        StationFixture f;
        f.Window->show();
        // 24 of the 32 pages are left, which at 0.05 s a page gives the 1.2 s expected below.
        f.Feed({ModulePlugged{"KV7", "1-7"}, ModuleProgress{"KV7", "1-7", Phase::Backup, 8, 32}});
        const TileWidget& tile = f.Tile(0);
        QCOMPARE(tile.Look(), TileLook::Working);
        QCOMPARE(tile.StatusLabel().text(), QString("backup"));
        QCOMPARE(tile.Detail().text(), QString("8 of 32 pages, 1.2 s left"));
        QVERIFY(tile.Bar().isVisible());
        QCOMPARE(tile.Bar().value(), 8);
        QCOMPARE(tile.Bar().maximum(), 32);
        f.Feed({ModuleResult{"KV7", "1-7", Status::Ok, "written", "", 2}});
        QVERIFY(!tile.Bar().isVisible());
    }

    void aResultShowsSymbolWordsColourAndSound_data() {
        // QTest keeps the table's values as QVariants, so Status and TileLook can be columns only
        // because they are declared as metatypes at the top of the file, outside any namespace.
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("message");
        QTest::addColumn<TileLook>("look");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("beeps");
        QTest::newRow("verified") << Status::Ok << "written and verified"
                                  << "" << TileLook::Passed << "\u2714 OK"
                                  << "written and verified" << 0;
        // Differs from the row before in its words alone: a write that was not verified is still a
        // pass, and the detail line is where the operator can tell.
        QTest::newRow("not verified") << Status::Ok << "written"
                                      << "" << TileLook::Passed << "\u2714 OK"
                                      << "written" << 0;
        // With a message, the detail is words, a colon and the message; the rows with an empty
        // message expect the words alone, without a trailing colon.
        QTest::newRow("verify failed")
            << Status::VerifyMismatch << "verify failed"
            << "[INPUT3] AlarmSMS differs" << TileLook::Failed << "\u2718 FAILED"
            << "verify failed: [INPUT3] AlarmSMS differs" << 1;
        QTest::newRow("connection lost")
            << Status::ConnectionLost << "connection lost"
            << "during the write after 12 of 32 pages: the module is partly written"
            << TileLook::Failed << "\u2718 FAILED"
            << "connection lost: during the write after 12 of 32 pages: the module is partly "
               "written"
            << 1;
        // A stop the operator asked for is no failure of the module: it has a look of its own and
        // makes no sound.
        QTest::newRow("interrupted by Stop")
            << Status::Interrupted << "interrupted"
            << "during the write after 3 of 32 pages" << TileLook::Interrupted << "\u2718 HALTED"
            << "interrupted: during the write after 3 of 32 pages" << 0;
        QTest::newRow("another failure") << Status::NoAnswer << "no answer"
                                         << "" << TileLook::Failed << "\u2718 FAILED"
                                         << "no answer" << 1;
    }
    void aResultShowsSymbolWordsColourAndSound() {
        QFETCH(Status, status);
        QFETCH(QString, words);
        QFETCH(QString, message);
        QFETCH(TileLook, look);
        QFETCH(QString, shown);
        QFETCH(QString, detail);
        QFETCH(int, beeps);
        StationFixture f;
        f.Window->show();
        f.Feed({ModulePlugged{"KV9", "1-9"}, ModuleResult{"KV9", "1-9", status, words.toStdString(),
                                                          message.toStdString(), 3.3}});
        TileWidget& tile = f.Tile(0);
        QCOMPARE(tile.Look(), look);
        QCOMPARE(tile.StatusLabel().text(), shown);
        QCOMPARE(tile.Detail().text(), detail);
        QCOMPARE(f.Beeps, beeps);
        // The colour says it too: green, red, or orange for a stop; white text on it.
        const int hue = Hue(PaintedFill(tile));
        // Hues run around a circle from 0 to 359 with green at 120 and red at 0, so red needs both
        // ends: 5 and 355 are equally close to it. Orange for a stop starts at 20, clear of the
        // red range.
        if (look == TileLook::Passed)
            QVERIFY2(hue >= 90 && hue <= 150, qPrintable(QString::number(hue)));
        else if (look == TileLook::Failed)
            QVERIFY2(hue <= 10 || hue >= 350, qPrintable(QString::number(hue)));
        else
            QVERIFY2(hue >= 20 && hue <= 45, qPrintable(QString::number(hue)));
        QCOMPARE(tile.StatusLabel().palette().color(QPalette::WindowText), QColor(Qt::white));

        // The sound switched off, a failure is silent.
        f.Window->Sound->setChecked(false);
        // Another module on the same port fails after the first was unplugged. The count stays at
        // the row's own number, 0 or 1, while the tile still turns to Failed: the switch silences
        // the sound and nothing else.
        f.Feed({ModuleUnplugged{"KV9", "1-9"}, ModulePlugged{"KV8", "1-9"},
                ModuleResult{"KV8", "1-9", Status::NoAnswer, "no answer", "", 3}});
        QCOMPARE(f.Beeps, beeps);
        QCOMPARE(f.Tile(0).Look(), TileLook::Failed);
    }

    void aWaitingTileAndABusyOneLookApart() {
        StationFixture f;
        f.Window->show();
        // A port keeps its tile after its module is unplugged, so index 1 is still there to be
        // compared.
        f.Feed({ModulePlugged{"KV1", "1-1"}, ModulePlugged{"KV2", "1-2"},
                ModuleUnplugged{"KV2", "1-2"}});
        QCOMPARE(f.Tile(0).Look(), TileLook::Working);
        QCOMPARE(f.Tile(1).Look(), TileLook::Waiting);
        QCOMPARE(f.Tile(1).StatusLabel().text(), QString("waiting"));
        QVERIFY(PaintedFill(f.Tile(0)) != PaintedFill(f.Tile(1)));
    }

    void theDemoSaysSoInTheCaptionAndEveryTile() {
        StationFixture f;
        f.Window->show();
        f.Feed({ModulePlugged{"KV1", "1-1"}});
        QCOMPARE(f.Window->windowTitle(), QString("KORVA Station"));
        // Counts marks instead of looking for one, so that a tile marked twice fails too. A hidden
        // label with the same text does not count.
        const auto demoMarks = [&](const TileWidget& tile) {
            int shown = 0;
            for (const QLabel* label : tile.findChildren<QLabel*>())
                shown += label->text() == "DEMO" && label->isVisibleTo(f.Window.get());
            return shown;
        };
        QCOMPARE(demoMarks(f.Tile(0)), 0);
        // The mark must reach the tile that already exists and also the one made afterwards, for
        // KV2; the loop below checks both.
        f.Window->MarkAsDemo();
        f.Feed({ModulePlugged{"KV2", "1-2"}});
        QCOMPARE(f.Window->windowTitle(), QString("KORVA Station (demo)"));
        for (const TileWidget* tile : f.Window->Tiles->Tiles()) {
            QCOMPARE(demoMarks(*tile), 1);
            QVERIFY(tile->accessibleName().endsWith(", demo"));
        }
    }

    void startWaitsForAGoodFileAndLocksTheOptionsWhileRunning() {
        QTemporaryDir folder;
        StationFixture f(Settings(""));
        QVERIFY(!f.Window->Start->isEnabled());
        QCOMPARE(f.Problems(), QStringList("\u2718 No configuration file: choose one with Open."));
        QCOMPARE(f.Window->FileName->text(), QString("no file chosen"));

        const std::string bad = folder.filePath("bad.ini").toStdString();
        // The bench answers checks from this table of digests and problems, so no file is ever
        // written to the folder. The digest is cut for display to its first 12 characters,
        // 0123456789ab.
        f.Bench.Checks[bad] = {"0123456789abcdef0123", {"bad.ini: [SIM] Pin: missing"}};
        // The dialogs hand out one answer for each time they are asked; with none left, as at the
        // next click on Open, the chooser counts as cancelled.
        f.Dialogs.Answers = {QString::fromStdString(bad)};
        f.Window->Open->click();
        QCOMPARE(f.Window->FileName->text(), QString("bad.ini"));
        QCOMPARE(f.Window->Digest->text(), QString("SHA-256 0123456789ab"));
        QCOMPARE(f.Problems(), QStringList("\u2718 bad.ini: [SIM] Pin: missing"));
        QVERIFY(!f.Window->Start->isEnabled());

        // The chooser starts in the folder of the file shown; a cancel changes nothing.
        f.Window->Open->click();
        QCOMPARE(f.Dialogs.Asked.back(), "configuration " + folder.path());
        QCOMPARE(f.Window->FileName->text(), QString("bad.ini"));

        const QString good = folder.filePath("site.ini");
        f.Dialogs.Answers = {good};
        f.Window->Open->click();
        QCOMPARE(f.Bench.Checked.back(), good.toStdString());
        QCOMPARE(f.Window->Digest->text(), QString("SHA-256 e2a8f1604177"));
        // This window is never shown, so isVisible() would be false for everything in it.
        // isVisibleTo() asks whether the list would be seen if the window were.
        QVERIFY(!f.Window->Problems->isVisibleTo(f.Window.get()));
        QVERIFY(f.Window->Start->isEnabled());
        QVERIFY(!f.Window->Stop->isEnabled());

        f.Window->Tag->setText("lot 42");
        f.Window->Options->Verify->setChecked(false);
        f.Window->Start->click();
        QCOMPARE(f.Bench.Started.size(), std::size_t(1));
        // What the bench gets is a blend: the file, the tag and Verify from the widgets as they
        // stand at the click, the rest as it was given to the window at the beginning.
        const BenchSettings& started = f.Bench.Started.front();
        QCOMPARE(started.Configuration, good.toStdString());
        QCOMPARE(started.Verify, false);
        QCOMPARE(started.Backup, false);
        QCOMPARE(started.Tag, std::string("lot 42"));
        QCOMPARE(started.TraceLog, Settings().TraceLog);
        QCOMPARE(started.Count, 5);
        QCOMPARE(started.DemoModules, 2);
        // The bench receives the window's own inbox, the same one Feed pushes to; this is the way
        // back for its events.
        QCOMPARE(f.Bench.Inbox, &f.Window->Inbox());
        QCOMPARE(f.Window->Model().Run(), RunState::Running);
        QVERIFY(!f.Window->Options->isEnabled());
        QVERIFY(!f.Window->Open->isEnabled());
        QVERIFY(f.Window->Tag->isReadOnly());
        QVERIFY(!f.Window->Start->isEnabled());
        QVERIFY(f.Window->Stop->isEnabled());
        QVERIFY(f.Window->RunLine->text().startsWith("Running since"));

        f.Window->Stop->click();
        QCOMPARE(f.Bench.Stops, 1);
        QVERIFY(!f.Window->Stop->isEnabled());
        // Stopping is a state between running and idle with both buttons off, since the bench may
        // still be finishing work.
        QVERIFY(!f.Window->Start->isEnabled());
        QVERIFY(f.Window->RunLine->text().startsWith("Stopping"));
        // click() on a disabled button does nothing, so a second press cannot ask the bench to
        // stop again.
        f.Window->Stop->click();
        QCOMPARE(f.Bench.Stops, 1);

        // Only the bench's report that the run has ended, not the press on Stop, unlocks the
        // options and Start.
        f.Feed({RunEnded{}});
        QVERIFY(f.Window->Options->isEnabled());
        QVERIFY(!f.Window->Tag->isReadOnly());
        QVERIFY(f.Window->Start->isEnabled());
        QCOMPARE(f.Window->RunLine->text(), QString("Not running."));
    }

    // Each problem is read whole while there are few; many scroll within a few lines.
    void theProblemsTakeTheirLinesUpToAFew() {
        RecordingBench bench;
        std::vector<std::string> many;
        for (int i = 1; i <= 50; ++i)
            many.push_back("site.ini: [INPUT" + std::to_string(i) +
                           "] AlarmSMS: longer than the "
                           "160 characters an SMS holds");
        StationFixture f;
        f.Bench.Checks["few.ini"] = {"ab", {many[0]}};
        f.Bench.Checks["many.ini"] = {"ab", many};
        f.Window->resize(1366, 768);
        f.Window->show();
        // Heights below are given in lines of the list's font, so the limits hold for any desktop
        // font.
        const int line = f.Window->Problems->fontMetrics().lineSpacing();
        f.Dialogs.Answers = {"few.ini", "many.ini"};
        // Takes the first answer, few.ini; the second click further down takes many.ini.
        f.Window->Open->click();
        // One problem wider than the column: on two lines or more, none of it hidden.
        QTRY_VERIFY(f.Window->Problems->height() >= 2 * line);
        QVERIFY(!f.Window->Problems->verticalScrollBar()->isVisible());
        f.Window->Open->click();
        QCOMPARE(f.Window->Problems->count(), 50);
        QTRY_VERIFY(f.Window->Problems->verticalScrollBar()->isVisible());
        // Fifty problems get at most 8 lines and a scroll bar. The two checks that follow make
        // sure that the space is taken neither from a bigger window nor from the results, which
        // keep more than 4 lines.
        QVERIFY(f.Window->Problems->height() <= 8 * line);
        QCOMPARE(f.Window->size(), QSize(1366, 768));
        QVERIFY(f.Window->Results->height() > 4 * line);
    }

    void aStartTheBenchRefusesSaysWhyAndCanBeTriedAgain() {
        StationFixture f;
        f.Bench.Refusal = "cannot append to trace.jsonl: Permission denied";
        f.Window->Start->click();
        QCOMPARE(f.Problems().value(0),
                 QString("\u2718 Not started: cannot append to trace.jsonl: Permission denied"));
        QCOMPARE(f.Window->Model().Run(), RunState::Idle);
        QVERIFY(f.Window->Options->isEnabled());
        QVERIFY(f.Window->Start->isEnabled());

        f.Bench.Refusal.clear();
        f.Window->Start->click();
        // The recording bench notes the refused attempt as well, hence two starts.
        QCOMPARE(f.Bench.Started.size(), std::size_t(2));
        QCOMPARE(f.Window->Model().Run(), RunState::Running);
        QVERIFY(!f.Window->Problems->isVisibleTo(f.Window.get()));
    }

    void withoutABenchAFileIsShownButNothingStarts() {
        // The false leaves the window without a bench. It still shows the file's name without its
        // folder, but there is nobody to compute a digest.
        StationFixture f(Settings("/srv/site.ini"), false);
        QCOMPARE(f.Window->FileName->text(), QString("site.ini"));
        QCOMPARE(f.Window->Digest->text(), QString("SHA-256 not known"));
        QCOMPARE(f.Problems(), QStringList("\u2718 No bench is connected to this window: nothing "
                                           "can be written."));
        QVERIFY(!f.Window->Start->isEnabled());
        QVERIFY(!f.Window->Stop->isEnabled());
        f.Window->Start->click();
        QCOMPARE(f.Window->Model().Run(), RunState::Idle);
    }

    void backupsNeedAFolder() {
        StationFixture f;
        OptionsPanel& options = *f.Window->Options;
        QVERIFY(!options.Backup->isChecked());
        // The problem appears at the tick itself, before Start is pressed.
        options.Backup->setChecked(true);
        QCOMPARE(f.Problems(),
                 QStringList("\u2718 Backups are on, but no folder is chosen for them."));
        QVERIFY(!f.Window->Start->isEnabled());

        options.ChooseBackupFolder->click(); // cancelled
        QVERIFY(!f.Window->Start->isEnabled());
        f.Dialogs.Answers = {"/srv/backups"};
        options.ChooseBackupFolder->click();
        QCOMPARE(options.BackupFolder->text(), QString("/srv/backups"));
        QVERIFY(f.Window->Start->isEnabled());

        f.Dialogs.Answers = {"/srv/logs/line2.jsonl"};
        options.ChooseTraceLog->click();
        // The log chooser is asked with the current log's full path, whereas the configuration
        // chooser gets a folder.
        QCOMPARE(f.Dialogs.Asked.back(),
                 QString("log ") + QString::fromStdString(Settings().TraceLog));
        const BenchSettings settings = f.Window->Settings();
        QCOMPARE(settings.Backup, true);
        QCOMPARE(settings.BackupFolder, std::string("/srv/backups"));
        QCOMPARE(settings.TraceLog, std::string("/srv/logs/line2.jsonl"));
    }

    void theCommandLinesOptionsAreShownAsGiven() {
        BenchSettings settings = Settings();
        settings.Verify = false;
        settings.Backup = true;
        settings.BackupFolder = "/srv/bk";
        settings.Tag = "order 7";
        StationFixture f(settings);
        QVERIFY(!f.Window->Options->Verify->isChecked());
        QVERIFY(f.Window->Options->Backup->isChecked());
        QCOMPARE(f.Window->Options->BackupFolder->text(), QString("/srv/bk"));
        QCOMPARE(f.Window->Options->TraceLog->text(), QString::fromStdString(settings.TraceLog));
        QCOMPARE(f.Window->Tag->text(), QString("order 7"));
        // The file given at the start is checked exactly once, while the window is built and
        // before any click.
        QCOMPARE(f.Bench.Checked, std::vector<std::string>{"site.ini"});
    }

    void theTraceLogsTroubleIsABannerAndItsFolderCanBeShown() {
        StationFixture f;
        f.Window->show();
        QVERIFY(!f.Window->Banner->isVisible());
        f.Feed({TraceLogFailed{"cannot append to /srv/trace.jsonl: No space left on device"}});
        QVERIFY(f.Window->Banner->isVisible());
        QCOMPARE(f.Window->BannerText->text(), QString("\u26a0 The trace log cannot be written: "
                                                       "cannot append to /srv/trace.jsonl: No "
                                                       "space left on device"));
        // Takes the banner's first label in child order, which is the explanation and not
        // BannerText. Adding a label ahead of it would make this read the wrong one.
        QCOMPARE(f.Window->Banner->findChildren<QLabel*>().value(0)->text(),
                 QString("The station stops new plug-ins until it can be written again."));
        f.Feed({TraceLogWritable{}});
        QVERIFY(!f.Window->Banner->isVisible());

        QTemporaryDir folder;
        BenchSettings settings = Settings();
        settings.TraceLog = folder.filePath("trace.jsonl").toStdString();
        // A second window whose log lies in a folder that really exists, because the window looks
        // at the disk before it asks for the folder to be shown.
        StationFixture shown(settings);
        shown.Window->Options->ShowTraceLogFolder->click();
        QCOMPARE(shown.Dialogs.ShownFolders, QStringList(folder.path()));
        shown.Dialogs.FolderShows = false;
        shown.Window->Options->ShowTraceLogFolder->click();
        QCOMPARE(shown.Window->RunLine->text(),
                 QString("No file manager could show %1.").arg(folder.path()));

        // The folder "new" is never created. The window must say so on its own and leave the file
        // manager alone, so ShownFolders stays empty.
        settings.TraceLog = folder.filePath("new/trace.jsonl").toStdString();
        StationFixture missing(settings);
        missing.Window->Options->ShowTraceLogFolder->click();
        QVERIFY(missing.Dialogs.ShownFolders.isEmpty());
        QCOMPARE(missing.Window->RunLine->text(),
                 QString("%1 does not exist yet.").arg(folder.filePath("new")));
    }

    void resultsNewestFirstBoundedWithTheCounts() {
        StationFixture f;
        f.Window->Start->click();
        std::vector<BenchEvent> events;
        for (int i = 0; i < 205; ++i) {
            const std::string serial = "KV" + std::to_string(i);
            // True for i = 7, 57, 107 and 157: 4 failures and 201 passes among the 205 results.
            const bool failed = i % 50 == 7;
            events.push_back(ModuleResult{serial, "1-" + std::to_string(i % 3 + 1),
                                          failed ? Status::VerifyMismatch : Status::Ok,
                                          failed ? "verify failed" : "written and verified",
                                          failed ? "[OUTPUT1] Type differs" : "", 3.2});
        }
        events.push_back(ModuleResult{"KVS", "1-1", Status::Interrupted, "interrupted", "", 1});
        f.Feed(std::move(events));
        ResultsList& results = *f.Window->Results;
        // 206 results came in, so the 6 oldest, KV0 to KV5, have left the list. The counts below
        // still include them: 201 + 4 + 1 = 206.
        QCOMPARE(results.topLevelItemCount(), 200);
        QCOMPARE(results.topLevelItem(0)->text(ResultsList::Serial), QString("KVS"));
        QCOMPARE(results.topLevelItem(1)->text(ResultsList::Serial), QString("KV204"));
        QCOMPARE(results.topLevelItem(1)->text(ResultsList::Path), QString("1-1"));
        QCOMPARE(results.topLevelItem(1)->text(ResultsList::Result),
                 QString("\u2714 written and verified"));
        // Row 0 is KVS and KVn stands at row 1 + 204 - n, so KV157 is at row 48. Its port follows
        // from 157 % 3 + 1 = 2, hence 1-2.
        const QTreeWidgetItem* failed = results.topLevelItem(1 + 204 - 157); // KV157
        QCOMPARE(failed->text(ResultsList::Serial), QString("KV157"));
        QCOMPARE(failed->text(ResultsList::Result), QString("\u2718 verify failed"));
        QCOMPARE(failed->toolTip(ResultsList::Time),
                 QString("Cable 2, 1-2, KV157: verify failed: [OUTPUT1] Type differs"));
        QCOMPARE(Hue(failed->foreground(ResultsList::Result).color()), 0);
        QCOMPARE(f.Window->OkCount->text(), QString("201"));
        QCOMPARE(f.Window->FailedCount->text(), QString("4"));
        QCOMPARE(f.Window->Interrupted->text(), QString("1 halted by Stop"));
        QCOMPARE(f.Window->Rate->text(), QString("\u2013")); // not a minute of the run yet
        QCOMPARE(f.Beeps, 1);                                // one sound for the batch

        // One more result on a full list goes in at the top, and the oldest one makes room.
        f.Feed({ModuleResult{"KVT", "1-2", Status::Ok, "written", "", 1}});
        QCOMPARE(results.topLevelItemCount(), 200);
        QCOMPARE(results.topLevelItem(0)->text(ResultsList::Serial), QString("KVT"));
    }

    void textFromOutsideIsShownHarmless_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("escape sequence") << QByteArray("KV\x1b[31m1") << "KV\\x1b[31m1";
        QTest::newRow("line breaks") << QByteArray("a\nb\rc\td") << "a\\nb\\rc\\td";
        QTest::newRow("delete") << QByteArray("a\x7f") << "a\\x7f";
        // The bytes C2 85 are one character, U+0085, so the expected text shows its code point
        // once and not two escaped bytes.
        QTest::newRow("C1 in UTF-8") << QByteArray("a\xc2\x85z") << "a\\x85z";
        QTest::newRow("UTF-8") << QByteArray("\xc3\xa9t\xc3\xa9") << "\u00e9t\u00e9";
        // E9 opens a longer UTF-8 sequence, but the letter t cannot continue it. The bytes are
        // therefore not UTF-8 and are read as Latin-1, giving the same text as the row above.
        QTest::newRow("Latin-1") << QByteArray("\xe9t\xe9") << "\u00e9t\u00e9";
        // The length is given because a QByteArray made from a plain literal would end at the NUL.
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << "a\\x00b";
    }
    void textFromOutsideIsShownHarmless() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(ShownText(std::string_view(bytes.constData(), bytes.size())), shown);
        StationFixture f;
        // The same bytes once more as a module's serial, to show that the window passes outside
        // text through ShownText on its way to a tile.
        f.Feed({ModulePlugged{bytes.toStdString(), "1-1"}});
        QCOMPARE(f.Tile(0).accessibleName(),
                 QString("Cable 1, 1-1, %1, starting, opening the module").arg(shown));
    }

    // The bench's threads push while the GUI thread runs: the tiles get there.
    void eventsFromTheBenchsThreadsReachTheTiles() {
        StationFixture f;
        f.Window->show();
        std::vector<std::thread> modules;
        for (int m = 1; m <= 3; ++m)
            modules.emplace_back([&inbox = f.Window->Inbox(), m] {
                // Each thread sends 35 events in the order of a real module: one plug-in, progress
                // for pages 0 to 32, then the result. Threads may interleave, but the order within
                // a port holds.
                const std::string serial = "KV" + std::to_string(m);
                const std::string path = "1-" + std::to_string(m);
                inbox.Push(ModulePlugged{serial, path});
                for (std::uint32_t page = 0; page <= 32; ++page)
                    inbox.Push(ModuleProgress{serial, path, Phase::Write, page, 32});
                inbox.Push(ModuleResult{serial, path, Status::Ok, "written", "", 1.6});
            });
        // The GUI thread waits here and takes no events, so Push must not depend on it or this
        // would hang. Joining before the first check also matters: a failed check returns, and
        // destroying a running std::thread ends the program.
        for (std::thread& module : modules)
            module.join();
        // Nothing is fed here; the wait runs the event loop, which serves the wake-ups left by the
        // threads. The result is the last event of each thread, so three passes mean that
        // everything has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(f.Window->Model().Counted().Ok, std::size_t(3), 10000);
        for (std::size_t i = 0; i < 3; ++i)
            QCOMPARE(f.Tile(i).Look(), TileLook::Passed);
    }

    void closingWhileRunningAsksAndFinishesTheBench() {
        StationFixture f;
        f.Window->show();
        QVERIFY(f.Window->close()); // idle: no question
        QVERIFY(f.Dialogs.Asked.isEmpty());

        f.Window->show();
        f.Window->Start->click();
        // The recording dialogs answer no until told otherwise. A refused close leaves the window
        // open and the bench running.
        QVERIFY(!f.Window->close());
        QCOMPARE(f.Dialogs.Asked, QStringList("close"));
        QVERIFY(f.Window->isVisible());
        QCOMPARE(f.Bench.Finishes, 0);
        f.Dialogs.CloseAnswer = true;
        QVERIFY(f.Window->close());
        // The bench is finished once, and only after the operator agreed.
        QCOMPARE(f.Bench.Finishes, 1);
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the slots. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(StationWindowTest)
#include "station_window_test.moc"
