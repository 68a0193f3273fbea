// What the window says and offers beside its commands: a command that waits for Connect, the
// module connected or what was seen instead, the demo's caption, the shortcuts, a file named
// at start and the About box.

#include "tests/app/test_files.h"
#include "tests/app/window_fixture.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

// The cases drive one window per test through its menu actions and the fixture's helpers, then
// compare what came out: log lines, recorded message boxes, the window title or the edit fields.
// Boxes and choosers are answered from queues in the fixture, so an answer has to be queued before
// the action that asks for it. Only the temporary folder is shared between tests. The declaration
// here lets a list of device names travel through a QtTest data column.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Only the PIN is set, to a value that the defaults do not have, so a field showing 4321 must have
// got it from this text.
const QString kSample("[SIM]\nPin=4321\n");

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir Folder;

    // QString::toStdString gives UTF-8, and the line ends stay plain \n in the bytes handed on.
    // The returned path is what the tests pass to the window.
    QString WriteText(const QString& name, const QString& text) {
        const std::string bytes = text.toStdString();
        return WriteFile(Folder, name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

private slots:
    // A failure in initTestCase keeps QtTest from running the test functions, so none of them
    // works with a folder that does not exist.
    void initTestCase() { QVERIFY(Folder.isValid()); }

    // Each string serves twice: it picks the action to trigger and is the command's name in the
    // expected log line. "Firmware write" is matched by the final else, so a new row needs a
    // branch of its own or it would issue an upload.
    void aCommandBeforeConnectSaysItWaits_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("write") << "Write to device";
        QTest::newRow("read") << "Read from device";
        QTest::newRow("compare") << "Compare with device";
        QTest::newRow("firmware") << "Firmware write";
    }
    void aCommandBeforeConnectSaysItWaits() {
        QFETCH(QString, command);
        WindowFixture f;
        // Kept as a closure because the same command is given twice, once before Connect and once
        // after it.
        const auto give = [&] {
            if (command == "Write to device")
                f.Window->Zapiszdourzadzenia1->trigger();
            else if (command == "Read from device")
                f.Window->Odczytajzurzadzenia1->trigger();
            else if (command == "Compare with device")
                f.Window->Comparewithdevice1->trigger();
            else
                f.Issue(korva::Command::FirmwareUpload,
                        WriteFile(Folder, "firmware.bin", PatternBytes(300, 1)));
        };
        give();
        const QString waits = QString("Not connected: %1 starts after Connect.").arg(command);
        // A log in which nothing was said reads as one empty line, so mid(1) drops that line and
        // leaves only what the command wrote.
        QCOMPARE(f.LogLines().mid(1), QStringList(waits));

        // Connected, the command starts at once and nothing more is said of waiting.
        QVERIFY(f.Connect());
        // The command has not been given again yet, so transfer lines appearing here come from the
        // one that waited: Connect started it.
        QTRY_VERIFY_WITH_TIMEOUT(!f.Log().isEmpty(), 30000);
        give();
        QTRY_VERIFY_WITH_TIMEOUT(f.Log().count() > 3, 30000);
        // The one match is the line from the first attempt. A second one would mean that the
        // command was announced as waiting although the module was connected.
        QCOMPARE(f.LogLines().filter("Not connected").size(), 1);
    }

    // Both commands are turned down before they could wait: the write for the 256 in a field, the
    // upload for a file that is not there. That makes two boxes, while the log stays at its single
    // empty line.
    void aRefusedCommandSaysNothingOfWaiting() {
        WindowFixture f;
        f.Window->Edit_IN3_MAXTIME->setText("256");
        f.Window->Zapiszdourzadzenia1->trigger();
        f.Issue(korva::Command::FirmwareUpload, Folder.filePath("missing.bin"));
        QCOMPARE(f.Boxes.Messages.size(), std::size_t(2));
        QCOMPARE(f.LogLines(), QStringList(""));
    }

    void theLogNamesTheModuleConnected() {
        // The other device comes first in the list, so the connected line shows that Connect
        // passes over it to reach the module.
        WindowFixture f({"FT232R USB UART", "KORVA"});
        QVERIFY(f.Connect());
        QCOMPARE(f.LogLines().mid(1), QStringList("Connected to KORVA KV000002 at 1-2."));
    }

    void noModuleSaysWhatWasSeen_data() {
        QTest::addColumn<std::vector<std::string>>("devices");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << std::vector<std::string>{} << "No FTDI device is plugged in.";
        QTest::newRow("one") << std::vector<std::string>{"FT232R USB UART"}
                             << "1 FTDI device found; it is not a KORVA module.";
        // The name must match exactly: "KORVA " with a trailing space and "korva" in lower case
        // both count as other devices, which makes three found and no module.
        QTest::newRow("three") << std::vector<std::string>{"FT232R USB UART", "KORVA ", "korva"}
                               << "3 FTDI devices found, none of them a KORVA module.";
    }
    void noModuleSaysWhatWasSeen() {
        QFETCH(std::vector<std::string>, devices);
        QFETCH(QString, line);
        WindowFixture f(devices);
        f.Window->Connect1->trigger();
        // The box has the same text for all the rows; only the log line tells them apart.
        QCOMPARE(f.LastMessage(), QString("KORVA not found."));
        QCOMPARE(f.LogLines().mid(1), QStringList(line));
    }

    // The caption is checked before and after, so the " (demo)" suffix is tied to MarkAsDemo. The
    // call also adds exactly one line to the log, without any Connect.
    void theDemoSaysItIsADemo() {
        WindowFixture f;
        QCOMPARE(f.Window->windowTitle(), QString("KORVA Configurator v1.0"));
        f.Window->MarkAsDemo();
        QCOMPARE(f.Window->windowTitle(), QString("KORVA Configurator v1.0 (demo)"));
        const QStringList lines = f.LogLines().mid(1);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.front().contains("emulated"));
    }

    void shortcutsOpenSaveAndClose() {
        WindowFixture f;
        QCOMPARE(f.Window->Readfromfile1->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(f.Window->Savetofile1->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(f.Window->Close1->shortcut(), QKeySequence("Ctrl+Q"));
        // Qt dispatches a window's shortcuts only while that window is active, so the key clicks
        // below would do nothing without this wait.
        f.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.Window.get()));
        QTest::keyClick(f.Window.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(f.Boxes.Requests.size(), std::size_t(1)); // the file chooser of Read from file
        QCOMPARE(f.Boxes.Requests.front().FileName, QString("korva"));
        // Nothing is being transferred, so the window closes without a question.
        QTest::keyClick(f.Window.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!f.Window->isVisible());
    }

    void ctrlQAsksBeforeCuttingAnUploadShort() {
        WindowFixture f;
        // One answer is held after two have passed. The 1000 bytes make 8 pages, so the upload
        // stands still with page 2 unanswered and is surely running when Close is triggered.
        f.Driver.SetModuleFault(f.kModule, korva::sim::ModuleFault::HoldAnswer, 1, 2);
        QVERIFY(f.Connect());
        f.Issue(korva::Command::FirmwareUpload,
                WriteFile(Folder, "firmware.bin", PatternBytes(1000, 2)));
        QTRY_COMPARE_WITH_TIMEOUT(f.Driver.HeldAnswers(f.kModule), std::size_t(1), 30000);
        f.Boxes.YesNoAnswers = {false};
        f.Window->Close1->trigger();
        QCOMPARE(f.Boxes.Questions.size(), std::size_t(1));
        QVERIFY(f.Window->isVisible());
        // Lets the upload go on, so that it is not still stuck on the held answer when the fixture
        // is torn down.
        f.Driver.ReleaseHeldAnswers(f.kModule);
    }

    void aFileNamedAtStartFillsThePages() {
        WindowFixture f;
        f.Window->ReadFileAtStart(WriteText("start.ini", kSample).toStdString());
        QCOMPARE(f.Window->Edit_PIN->text(), QString("4321"));

        // A missing file gives the defaults, as Read from file does.
        const std::string missing = Folder.filePath("missing.ini").toStdString();
        f.Window->ReadFileAtStart(missing);
        const korva::PageValues started = f.Window->ReadPageValues();
        WindowFixture other;
        // The path queued here is what the file chooser returns, so both windows read the same
        // missing file, one at start and one by the menu.
        other.Boxes.Answers.push_back(QString::fromStdString(missing));
        other.Window->Edit_PIN->setText("4321");
        other.Window->Readfromfile1->trigger();
        QVERIFY(other.Window->ReadPageValues() == started);
        // Both windows showed 4321 before the missing file was read. Equal pages alone could mean
        // that neither was touched; this rules that out.
        QVERIFY(f.Window->Edit_PIN->text() != "4321");
        QVERIFY(f.Boxes.Messages.empty());
    }

    void aboutTellsTheVersionsAndWhereTheManualIs() {
        WindowFixture f;
        // A made-up version, so finding it in the box shows that the text is built from this
        // member and not from a fixed string.
        f.Window->DriverVersion = "libftdi1 9.9";
        QCOMPARE(f.Window->MainMenu1->actions().back(), f.Window->Help1->menuAction());
        f.Window->About1->trigger();
        QCOMPARE(f.Boxes.Messages.size(), std::size_t(1));
        const ShownMessage& box = f.Boxes.Messages.front();
        QCOMPARE(box.Caption, QString("About KORVA Configurator"));
        QVERIFY(box.Text.contains("KORVA Configurator 1.0"));
        // qVersion gives the Qt library loaded at run time, which can differ from the one compiled
        // against.
        QVERIFY(box.Text.contains(QString("Qt ") + qVersion()));
        QVERIFY(box.Text.contains("libftdi1 9.9"));
        QVERIFY(box.Text.contains("man korva-configurator"));
    }
};

KORVA_WINDOW_TEST_MAIN(DesktopTest)
#include "desktop_test.moc"
