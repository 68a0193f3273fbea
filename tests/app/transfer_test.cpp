// The configuration write and read end to end: window, worker and emulated module.

#include "tests/app/transfer_logs.h"
#include "tests/app/window_fixture.h"

#include "config/decoder.h"
#include "sim/sample_configuration.h"

#include <QLineEdit>

namespace {

using korva::sim::ModuleFault;

// Drives whole configuration transfers through the window's menu commands and compares the exact
// log, the module's stored bytes and the values on the pages. Each case prepares the emulated
// module first, with an image or a fault, then connects and triggers the command. The worker's
// results arrive through the event loop, so the checks wait with a timeout. Decoded turns an image
// into page values, the form in which a finished read can be compared with the window.
korva::PageValues Decoded(const korva::ImageBytes& image) {
    korva::PageValues values;
    korva::DecodeConfigImage(image, values);
    return values;
}

} // namespace

class TransferTest : public QObject {
    Q_OBJECT

private slots:
    // Page 0 logs one line, each of the other 31 pages adds an answer and a page line, and the end
    // adds two: 1 + 62 + 2 = 65.
    void aWriteSendsAll32PagesAndLogs65Lines() {
        WindowFixture f;
        QVERIFY(f.Connect());
        f.Window->Edit_ADMINNUMBER1->setText("48601234567");
        f.Window->Zapiszdourzadzenia1->trigger();
        KORVA_WAIT_FOR_LOG_LINES(f, WriteLog().size());
        QCOMPARE(f.Log(), WriteLog());
        // PagesImage gives nothing when a field fails its check, so an invalid page also fails
        // this comparison.
        QVERIFY(f.Driver.Eeprom(f.kModule) == f.PagesImage());
    }

    void aReadShowsTheModulesConfiguration() {
        WindowFixture f;
        const korva::ImageBytes sample = korva::sim::SampleConfiguration();
        f.Driver.SetEeprom(f.kModule, sample);
        QVERIFY(f.Connect());
        f.Window->Odczytajzurzadzenia1->trigger();
        KORVA_WAIT_FOR_LOG_LINES(f, ReadLog().size());
        QCOMPARE(f.Log(), ReadLog());
        // The pages are filled in a step of their own, after the last log line.
        QTRY_VERIFY_WITH_TIMEOUT(f.Window->ReadPageValues() == Decoded(sample), 10000);
        // Guards the check above: were the sample equal to the defaults, a read that filled
        // nothing would pass.
        QVERIFY(f.Window->ReadPageValues() != korva::DefaultPageValues());
    }

    void aReadWhoseChecksumFailsLeavesThePagesAlone() {
        WindowFixture f;
        korva::ImageBytes broken = korva::sim::SampleConfiguration();
        // One flipped bit, without sealing the image again, makes the checksum fail after all 32
        // pages have arrived.
        broken[0] ^= 0x01;
        f.Driver.SetEeprom(f.kModule, broken);
        QVERIFY(f.Connect());
        f.Window->Odczytajzurzadzenia1->trigger();
        const QStringList expected = ReadLog() << "Eeprom read checksum error. Please upload "
                                                  "new eeprom data to device.";
        KORVA_WAIT_FOR_LOG_LINES(f, expected.size());
        QCOMPARE(f.Log(), expected);
        QVERIFY(f.Window->ReadPageValues() == korva::DefaultPageValues());
    }

    void aReadAnsweredWithAnotherPageStoresItWhereItsHeaderSays() {
        WindowFixture f;
        f.Driver.SetEeprom(f.kModule, korva::sim::SampleConfiguration());
        f.Driver.SetModuleFault(f.kModule, ModuleFault::WrongPage, 1);
        QVERIFY(f.Connect());
        f.Window->Odczytajzurzadzenia1->trigger();
        KORVA_WAIT_FOR_LOG_LINES(f, ReadLog().size());
        // Request 0 was answered with page 1; the read still asks for page 1 next and counts
        // 32 pages, but page 0 never arrived, so the image checksum cannot hold.
        QCOMPARE(f.Log().mid(0, 3),
                 QStringList({"Eeprom read request, page [0].", "Eeprom page received.",
                              "Eeprom read request, page [1]."}));
        QTRY_COMPARE_WITH_TIMEOUT(f.Log().size(), ReadLog().size() + 1, 10000);
        QVERIFY(f.Log().last().startsWith("Eeprom read checksum error."));
        QVERIFY(f.Window->ReadPageValues() == korva::DefaultPageValues());
    }

    void aSecondWriteRestartsAtPageZeroWithTheNewPages() {
        WindowFixture f;
        f.Driver.SetModuleFault(f.kModule, ModuleFault::NoAnswer, 1);
        QVERIFY(f.Connect());
        f.Window->Zapiszdourzadzenia1->trigger();
        // Page 0 must have reached the module before the second write is given, otherwise the
        // first might not have started.
        QTRY_COMPARE_WITH_TIMEOUT(f.Driver.Counters(f.kModule).FramesReceived, 1u, 10000);

        f.Window->Edit_PIN->setText("4321");
        f.Window->Zapiszdourzadzenia1->trigger();
        // The unanswered first write leaves one line, so 1 + 65 = 66 are expected.
        const QStringList expected = QStringList("Eeprom page sent [0].") << WriteLog();
        KORVA_WAIT_FOR_LOG_LINES(f, expected.size());
        QCOMPARE(f.Log(), expected);
        QVERIFY(f.Driver.Eeprom(f.kModule) == f.PagesImage());
    }

    void aCommandGivenBeforeConnectStartsOnceConnected() {
        WindowFixture f;
        f.Driver.SetEeprom(f.kModule, korva::sim::SampleConfiguration());
        f.Window->Odczytajzurzadzenia1->trigger();
        // Log() filters out the "Not connected" note, so empty here means that no transfer line
        // was written.
        QVERIFY(f.Log().isEmpty());
        QVERIFY(f.Connect());
        KORVA_WAIT_FOR_LOG_LINES(f, ReadLog().size());
        QCOMPARE(f.Log(), ReadLog());
    }

    void closingTheWindowDuringATransferStopsTheWorkerFirst() {
        // The slower line timing keeps the transfer running long enough to be interrupted. With a
        // single device in the list, the module's index is 0, not kModule.
        WindowFixture f({"KORVA"}, korva::sim::LineTiming::Wire9600);
        QVERIFY(f.Connect());
        f.Window->Zapiszdourzadzenia1->trigger();
        KORVA_WAIT_FOR_LOG_LINES(f, 5);
        f.Window->close();
        // The driver belongs to the fixture and outlives the window, so it can still be queried
        // below.
        f.Window.reset();
        QVERIFY(!f.Driver.IsOpen(0));
        QVERIFY(f.Driver.Counters(0).FramesReceived < 32);
    }
};

KORVA_WINDOW_TEST_MAIN(TransferTest)
#include "transfer_test.moc"
