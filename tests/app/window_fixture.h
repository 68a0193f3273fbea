#pragma once
// A main window built on the emulated module and recording dialogs, for Qt Test cases.

#include "tests/app/recording_dialogs.h"
#include "tests/app/test_files.h"

#include "app/Unit1.h"
#include "app/korva_application.h"
#include "config/encoder.h"
#include "link/command_board.h"
#include "sim/emulated_driver.h"
#include "sim/sample_configuration.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Qt Test rows name a transfer by the command that starts it.
Q_DECLARE_METATYPE(korva::Command)

// The dialogs of the whole test program: the application's error box reports here too.
inline RecordingDialogs& TestDialogs() {
    static RecordingDialogs dialogs;
    return dialogs;
}

// A transfer caught with a frame in flight (WindowFixture::StartWithHeldAnswer): the module
// holds back its answer to page kHeldPage; an upload sends HeldFirmware(), of
// kHeldFirmwarePages pages.
inline constexpr int kHeldPage = 7;
inline constexpr int kHeldFirmwarePages = 20;

inline const std::vector<std::uint8_t>& HeldFirmware() {
    static const std::vector<std::uint8_t> bytes =
        PatternBytes(kHeldFirmwarePages * korva::kFirmwarePageSize, 5);
    return bytes;
}

// HeldFirmware() in a file, written once for the test program; empty when it could not be.
inline QString HeldFirmwarePath() {
    static const QTemporaryDir folder;
    static const QString path = WriteFile(folder, "held-firmware.bin", HeldFirmware());
    return path;
}

// The pages a held transfer runs through when undisturbed.
inline int HeldTransferPages(korva::Command command) {
    return command == korva::Command::FirmwareUpload ? kHeldFirmwarePages
                                                     : int(korva::kImagePageCount);
}

// What a whole configuration read asks the module for: its pages in order.
inline std::vector<korva::sim::ReceivedFrame> ReadRequests() {
    std::vector<korva::sim::ReceivedFrame> frames;
    for (std::uint16_t page = 0; page < korva::kImagePageCount; ++page)
        frames.push_back({korva::sim::FrameCode::EepromReadRequest, page});
    return frames;
}

// Qt Test rows, one for each transfer, in the column "transfer".
inline void AddTransferRows() {
    QTest::addColumn<korva::Command>("transfer");
    QTest::newRow("configuration write") << korva::Command::ConfigWrite;
    QTest::newRow("configuration read") << korva::Command::ConfigRead;
    QTest::newRow("firmware upload") << korva::Command::FirmwareUpload;
}

struct WindowFixture {
    RecordingDialogs& Boxes = TestDialogs();
    korva::sim::EmulatedDriver Driver;
    std::unique_ptr<TForm1> Window;

    explicit WindowFixture(std::vector<std::string> devices = {"FT232R USB UART", "KORVA"},
                           korva::sim::LineTiming timing = korva::sim::LineTiming::Immediate)
        : Driver(std::move(devices), timing) {
        Boxes = RecordingDialogs();
        Window = std::make_unique<TForm1>(Driver, Boxes);
        // Out of reach unless a test asks for the "No answer from the module." line, so that
        // a loaded machine never adds it to an exact log.
        Window->AnswerTimeout = std::chrono::hours(1);
        // Tests of the exact write log see the write alone; verify tests switch it on.
        Window->Verifyafterwrite1->setChecked(false);
        Form1 = Window.get();
        Window->show();
    }
    ~WindowFixture() {
        Window.reset();
        Form1 = nullptr;
    }

    // The device index of the module in the emulated driver's list.
    static constexpr int kModule = 1;

    QStringList LogLines() const {
        QStringList lines;
        for (QTextBlock b = Window->Memo1->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }

    // The log without its empty first line and without the lines that say which module was
    // connected and that a command waits for Connect: the transfers' log.
    QStringList Log() const {
        static const QRegularExpression connectionNote(QStringLiteral(
            "^(Connected to KORVA .*\\.|Not connected: .* starts after Connect\\.)$"));
        QStringList lines = LogLines().mid(1);
        lines.removeIf([](const QString& line) { return connectionNote.match(line).hasMatch(); });
        return lines;
    }

    // The commands that the log says wait for Connect, in order: "Write to device" for
    // "Not connected: Write to device starts after Connect.".
    QStringList WaitingForConnect() const {
        static const QRegularExpression note(
            QStringLiteral("^Not connected: (.*) starts after Connect\\.$"));
        QStringList commands;
        for (const QString& line : LogLines()) {
            if (const QRegularExpressionMatch match = note.match(line); match.hasMatch())
                commands << match.captured(1);
        }
        return commands;
    }

    // The image that a write of the pages as they stand now sends; nothing when a field fails
    // its check.
    std::optional<korva::ImageBytes> PagesImage() const {
        korva::ImageBytes image{};
        if (!korva::EncodeConfigImage(Window->ReadPageValues(), image).Ok())
            return std::nullopt;
        return image;
    }

    QString LastMessage() const {
        return Boxes.Messages.empty() ? QString() : Boxes.Messages.back().Text;
    }

    // Gives the menu command that starts a transfer; a firmware upload chooses firmwarePath.
    void Issue(korva::Command command, const QString& firmwarePath = {}) {
        switch (command) {
        case korva::Command::ConfigWrite:
            Window->Zapiszdourzadzenia1->trigger();
            return;
        case korva::Command::ConfigRead:
            Window->Odczytajzurzadzenia1->trigger();
            return;
        case korva::Command::FirmwareUpload:
            Boxes.Answers.push_back(firmwarePath);
            Window->Uploadfirmware1->trigger();
            return;
        case korva::Command::None:
            return;
        }
    }

    // Connects to a module holding the sample configuration, gives the command (an upload
    // sends HeldFirmware()) and waits until the module holds back its answer to page
    // kHeldPage and Stop is on: a transfer with a frame in flight.
    bool StartWithHeldAnswer(korva::Command command) {
        Driver.SetEeprom(kModule, korva::sim::SampleConfiguration());
        Driver.SetModuleFault(kModule, korva::sim::ModuleFault::HoldAnswer, 1, kHeldPage);
        if (!Connect())
            return false;
        Issue(command, HeldFirmwarePath());
        return QTest::qWaitFor([&] { return Driver.HeldAnswers(kModule) == 1; }, 30000) &&
               QTest::qWaitFor([&] { return Window->Stop1->isEnabled(); }, 30000);
    }

    // Runs a transfer to its end on the connected module, then stops the worker: the
    // transfer's page index stays on its last page, and a command given now waits.
    bool RunThenStop(korva::Command command, const QString& finalLine) {
        if (!Connect())
            return false;
        Issue(command);
        if (!QTest::qWaitFor([&] { return Log().contains(finalLine); }, 30000))
            return false;
        Window->Session.Stop();
        return QTest::qWaitFor([&] { return !Window->Session.WorkerRunning(); }, 30000);
    }

    // Connects to a module holding the sample configuration and waits until the log holds
    // `lines` lines: what waited for Connect has run.
    bool ConnectAndWaitForLog(qsizetype lines) {
        Driver.SetEeprom(kModule, korva::sim::SampleConfiguration());
        return Connect() && QTest::qWaitFor([&] { return Log().size() >= lines; }, 30000);
    }

    // Connect, expecting success; the worker runs afterwards. A running worker ends its
    // frame in flight first, so the outcome may come a little later.
    bool Connect() {
        const std::size_t before = Boxes.Messages.size();
        Window->Connect1->trigger();
        return QTest::qWaitFor([&] { return Boxes.Messages.size() > before; }, 30000) &&
               LastMessage() == "Connected to KORVA." && Window->Session.WorkerRunning();
    }
};

// Waits, while the GUI thread serves the worker, until the log holds lines in all.
#define KORVA_WAIT_FOR_LOG_LINES(fixture, count)                                                   \
    QTRY_VERIFY_WITH_TIMEOUT((fixture).Log().size() >= (count), 30000)

#define KORVA_WINDOW_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char** argv) {                                                              \
        KorvaApplication app(argc, argv, TestDialogs());                                           \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
