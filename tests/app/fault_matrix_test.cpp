// Every fault the module can show, against every transfer, end to end through the window: the
// window keeps serving, nothing the user did not send reaches the module's stores, the log
// says what happened, and the same command succeeds once the fault is gone.

#include "tests/app/test_files.h"
#include "tests/app/transfer_logs.h"
#include "tests/app/window_fixture.h"

#include "config/decoder.h"
#include "firmware/firmware_file.h"
#include "link/communication.h"
#include "sim/sample_configuration.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <span>

namespace {

using korva::Command;
using korva::sim::ModuleFault;

// The module's faults (same order as ModuleFault), then the cable pulled mid-transfer.
enum class Fault {
    NoAnswer,
    BadHeaderChecksum,
    BadPageSum,
    WrongPage,
    Garbage,
    SingleBytes,
    DuplicateAck,
    Unplug,
};

static_assert(int(Fault::DuplicateAck) == int(ModuleFault::DuplicateAck));
// HoldAnswer, which needs the test to release the answer, is tried by the Connect tests.
static_assert(int(Fault::Unplug) == int(ModuleFault::HoldAnswer));

// What the prepared data left in the module's store once the fault has played out: a write
// or upload store the leading pages it sent; a read stores nothing.
enum class Stored { Nothing, FirstPage, Everything };

// How a cell plays out, as the transfer rules give it.
struct Outcome {
    QStringList Log;
    Stored Store;
};

constexpr std::chrono::milliseconds kDeadline{15000};
// A firmware file of 4 pages, the last one part-filled.
constexpr std::size_t kFirmwareSize = 500;

const QString kNoAnswer = "No answer from the module.";
const QString kConnectionLost = "Connection to KORVA lost.";
const QString kFrameChecksumError = "Eeprom frame checksum error.";
const QString kPageDataChecksumError = "Eeprom page data checksum error.";
const QString kReadBackChecksumError =
    "Eeprom read checksum error. Please upload new eeprom data to device.";
const QString kPageAck = "Page receive ack.";
const QString kSendFinished = "Send finished.";

QString Name(Command transfer) {
    switch (transfer) {
    case Command::ConfigWrite:
        return "configuration write";
    case Command::ConfigRead:
        return "configuration read";
    case Command::FirmwareUpload:
        return "firmware upload";
    case Command::None:
        break;
    }
    return {};
}

QString Name(Fault fault) {
    switch (fault) {
    case Fault::NoAnswer:
        return "no answer";
    case Fault::BadHeaderChecksum:
        return "bad header checksum";
    case Fault::BadPageSum:
        return "bad page sum";
    case Fault::WrongPage:
        return "wrong page";
    case Fault::Garbage:
        return "garbage";
    case Fault::SingleBytes:
        return "single-byte deliveries";
    case Fault::DuplicateAck:
        return "duplicate acknowledgement";
    case Fault::Unplug:
        return "unplug";
    }
    return {};
}

// The log of a transfer that runs undisturbed.
QStringList FullLog(Command transfer) {
    return transfer == Command::FirmwareUpload
               ? TransferLog(transfer, int(korva::FirmwarePageCount(kFirmwareSize)))
               : TransferLog(transfer, int(korva::kImagePageCount));
}

// What each fault gives, derived from the transfer rules. Acknowledgements are checked by
// their header alone; page data by header and page sum. Each fault hits the first answer.
Outcome Expected(Command transfer, Fault fault) {
    const QStringList full = FullLog(transfer);
    const QString first = full.front();
    const bool read = transfer == Command::ConfigRead;
    switch (fault) {
    case Fault::NoAnswer:
        // The module carries the first frame out but never answers: the transfer waits and
        // says so once.
        return {{first, kNoAnswer}, Stored::FirstPage};
    case Fault::BadHeaderChecksum:
        // The answer is lost: a page header is reported, an acknowledgement dropped silently.
        return {read ? QStringList{first, kFrameChecksumError, kNoAnswer}
                     : QStringList{first, kNoAnswer},
                Stored::FirstPage};
    case Fault::BadPageSum:
        // Only page data carry a page sum; a rejected block ends the read then and there.
        return read ? Outcome{{first, kPageDataChecksumError}, Stored::Nothing}
                    : Outcome{full, Stored::Everything};
    case Fault::WrongPage:
        // Page 1 answers request 0 and is stored as page 1; page 0 never arrives, so the
        // image checksum fails and the pages are left alone.
        return read ? Outcome{full + QStringList{kReadBackChecksumError}, Stored::Nothing}
                    : Outcome{full, Stored::Everything};
    case Fault::Garbage:
    case Fault::SingleBytes:
        return {full, Stored::Everything};
    case Fault::DuplicateAck:
        // The second acknowledgement of page 0 sends page 2 at once: from then on two pages
        // are in flight, every page still goes out once, and the last acknowledgement comes
        // after "Send finished." and ends in it again.
        return read ? Outcome{full, Stored::Nothing}
                    : Outcome{full + QStringList{kPageAck, kSendFinished}, Stored::Everything};
    case Fault::Unplug:
        return {{first, kConnectionLost}, Stored::FirstPage};
    }
    return {};
}

korva::PageValues Decoded(const korva::ImageBytes& image) {
    korva::PageValues values;
    korva::DecodeConfigImage(image, values);
    return values;
}

// store holds prepared in its first `pages` pages and earlier in the rest, page by page.
template <std::size_t N>
bool PagesAre(const std::array<std::uint8_t, N>& store, const std::array<std::uint8_t, N>& prepared,
              const std::array<std::uint8_t, N>& earlier, std::size_t pageSize, std::size_t pages,
              QString& mismatch) {
    for (std::size_t page = 0; page * pageSize < N; ++page) {
        const auto& source = page < pages ? prepared : earlier;
        const std::size_t at = page * pageSize;
        if (!std::equal(store.begin() + at, store.begin() + at + pageSize, source.begin() + at)) {
            mismatch = QString("page %1 is %2")
                           .arg(page)
                           .arg(page < pages ? "not what was sent" : "not what it was");
            return false;
        }
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class FaultMatrixTest : public QObject {
    Q_OBJECT

    QTemporaryDir Folder;
    QString FirmwarePath;
    // What every upload sends: the file's bytes, the rest of its last page as the image
    // starts, zero.
    korva::FirmwareBytes FirmwareSent{};
    const korva::ImageBytes EarlierEeprom = korva::sim::SampleConfiguration();

    // The GUI thread goes on serving: a posted timer fires, and a menu command runs to its end
    // (Save to file, its dialog cancelled).
    void CheckResponsive(WindowFixture& f) {
        bool timerFired = false;
        QTimer::singleShot(0, f.Window.get(), [&timerFired] { timerFired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(timerFired, kDeadline.count());
        const std::size_t dialogs = f.Boxes.Requests.size();
        const std::size_t boxes = f.Boxes.Messages.size();
        f.Window->Savetofile1->trigger();
        QCOMPARE(f.Boxes.Requests.size(), dialogs + 1);
        QCOMPARE(f.Boxes.Messages.size(), boxes);
    }

    // The module's stores hold the pages that went out (the pages' image, the firmware file)
    // and their earlier content elsewhere; a read changes nothing.
    void CheckStores(WindowFixture& f, Command transfer, Stored stored) {
        QString mismatch;
        // All zero where the pages fail their check; a written first page never is.
        const korva::ImageBytes pages = f.PagesImage().value_or(korva::ImageBytes{});
        const korva::ImageBytes eeprom = f.Driver.Eeprom(f.kModule);
        const korva::FirmwareBytes firmware = f.Driver.Firmware(f.kModule);
        korva::FirmwareBytes erased;
        erased.fill(0xFF);

        const std::size_t sent = stored == Stored::Nothing     ? 0
                                 : stored == Stored::FirstPage ? 1
                                 : transfer == Command::FirmwareUpload
                                     ? korva::FirmwarePageCount(kFirmwareSize)
                                     : korva::kImagePageCount;
        const std::size_t eepromPages = transfer == Command::ConfigWrite ? sent : 0;
        const std::size_t firmwarePages = transfer == Command::FirmwareUpload ? sent : 0;
        QVERIFY2(
            PagesAre(eeprom, pages, EarlierEeprom, korva::kImagePageSize, eepromPages, mismatch),
            qPrintable("EEPROM " + mismatch));
        QVERIFY2(PagesAre(firmware, FirmwareSent, erased, korva::kFirmwarePageSize, firmwarePages,
                          mismatch),
                 qPrintable("firmware store " + mismatch));
    }

    // A read shows the module's configuration when it ended well; otherwise, and for the other
    // transfers, the pages keep what they showed.
    void CheckPages(WindowFixture& f, Command transfer, bool readEndedWell,
                    const korva::PageValues& before) {
        const bool goodRead = transfer == Command::ConfigRead && readEndedWell;
        // A good read fills the pages in a step of its own, after its last log line.
        if (goodRead)
            QTRY_VERIFY_WITH_TIMEOUT(f.Window->ReadPageValues() == Decoded(EarlierEeprom),
                                     kDeadline.count());
        else
            QVERIFY(f.Window->ReadPageValues() == before);
    }

private slots:
    void initTestCase() {
        QVERIFY(Folder.isValid());
        const std::vector<std::uint8_t> firmware = PatternBytes(kFirmwareSize, 3);
        std::ranges::copy(firmware, FirmwareSent.begin());
        FirmwarePath = WriteFile(Folder, "firmware.bin", firmware);
        QVERIFY(!FirmwarePath.isEmpty());
    }

    void faultDuringTransfer_data() {
        QTest::addColumn<Command>("transfer");
        QTest::addColumn<Fault>("fault");
        for (Fault fault = Fault::NoAnswer; fault <= Fault::Unplug; fault = Fault(int(fault) + 1)) {
            for (Command transfer :
                 {Command::ConfigWrite, Command::ConfigRead, Command::FirmwareUpload})
                QTest::newRow(qPrintable(Name(fault) + " / " + Name(transfer)))
                    << transfer << fault;
        }
    }

    void faultDuringTransfer() {
        QFETCH(Command, transfer);
        QFETCH(Fault, fault);
        const Outcome outcome = Expected(transfer, fault);
        const QStringList full = FullLog(transfer);

        WindowFixture f;
        f.Driver.SetEeprom(f.kModule, EarlierEeprom);
        f.Window->Edit_PIN->setText("4321");
        f.Window->Edit_ADMINNUMBER2->setText("48601234567");
        const korva::PageValues shown = f.Window->ReadPageValues();
        // Where the rules give "No answer from the module." it comes soon; elsewhere a slow
        // machine never reaches it.
        if (outcome.Log.contains(kNoAnswer))
            f.Window->AnswerTimeout = std::chrono::milliseconds(300);
        QVERIFY(f.Connect());

        // A pulled cable is shown while the transfer waits for its first answer, so that it
        // always falls in the middle of the transfer.
        const ModuleFault moduleFault =
            fault == Fault::Unplug ? ModuleFault::NoAnswer : ModuleFault(int(fault));
        f.Driver.SetModuleFault(f.kModule, moduleFault, 1);
        f.Issue(transfer, FirmwarePath);
        CheckResponsive(f);
        if (QTest::currentTestFailed())
            return;
        if (fault == Fault::Unplug) {
            QTRY_COMPARE_WITH_TIMEOUT(f.Log(), QStringList{full.front()}, kDeadline.count());
            f.Driver.Unplug(f.kModule);
            QTRY_VERIFY_WITH_TIMEOUT(!f.Window->Session.WorkerRunning(), kDeadline.count());
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.Log().size() >= outcome.Log.size(), kDeadline.count());
        QCOMPARE(f.Log(), outcome.Log);
        CheckResponsive(f); // also with the transfer stalled or the worker gone
        if (QTest::currentTestFailed())
            return;
        CheckStores(f, transfer, outcome.Store);
        if (QTest::currentTestFailed())
            return;
        CheckPages(f, transfer, outcome.Log == full, shown);
        if (QTest::currentTestFailed())
            return;

        // The fault gone, the same command runs through from page 0.
        f.Driver.ClearModuleFaults(f.kModule);
        if (fault == Fault::Unplug) {
            f.Driver.Replug(f.kModule);
            QVERIFY(f.Connect());
        }
        f.Issue(transfer, FirmwarePath);
        const QStringList log = outcome.Log + full;
        QTRY_VERIFY_WITH_TIMEOUT(f.Log().size() >= log.size(), kDeadline.count());
        QCOMPARE(f.Log(), log);
        CheckStores(f, transfer, Stored::Everything);
        if (QTest::currentTestFailed())
            return;
        CheckPages(f, transfer, true, shown);
    }
};

KORVA_WINDOW_TEST_MAIN(FaultMatrixTest)
#include "fault_matrix_test.moc"
