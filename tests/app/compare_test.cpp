// Configuration / Compare with device: window, worker and emulated module together.

#include "tests/app/transfer_logs.h"
#include "tests/app/window_fixture.h"

#include "config/decoder.h"
#include "sim/sample_configuration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <functional>

namespace {

// Compare adds this single line after the read's own lines when no field differs; two tests expect
// it, one comparing while connected and one giving the command before Connect.
const QString kMatches("The module matches the pages.");

using Edit = std::function<void(TForm1&)>;

} // namespace

// Test data columns travel as QVariant, so the function type needs a metatype. The macro
// specialises a Qt template and therefore stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Edit)

class CompareTest : public QObject {
    Q_OBJECT

    // Connects to a module that holds the sample configuration and reads it into the pages.
    static void ReadSample(WindowFixture& f) {
        f.Driver.SetEeprom(f.kModule, korva::sim::SampleConfiguration());
        QVERIFY(f.Connect());
        f.Window->Odczytajzurzadzenia1->trigger();
        korva::PageValues sample;
        korva::DecodeConfigImage(korva::sim::SampleConfiguration(), sample);
        // The read finishes some time after the trigger, so the pages are polled for up to 30
        // seconds. A failed check here leaves only this helper, not the test that called it.
        QTRY_VERIFY_WITH_TIMEOUT(f.Window->ReadPageValues() == sample, 30000);
    }

    // Compares: a read's lines, then lines; the pages stay as they were.
    static void CheckCompare(WindowFixture& f, const QStringList& lines) {
        // The pages and the log length are taken before the trigger, because the compare must
        // leave the first alone and append to the second.
        const korva::PageValues pages = f.Window->ReadPageValues();
        const int before = int(f.Log().size());
        f.Window->Comparewithdevice1->trigger();
        // A compare reads the module first, so the lines of a whole read come before its result.
        // With 12 lines already logged and a read of 10, one result line makes the wait end at 23.
        const QStringList expected = ReadLog() << lines;
        KORVA_WAIT_FOR_LOG_LINES(f, before + expected.size());
        QCOMPARE(f.Log().mid(before), expected);
        QVERIFY(f.Window->ReadPageValues() == pages);
    }

private slots:
    void afterAReadTheModuleMatches() {
        WindowFixture f;
        ReadSample(f);
        CheckCompare(f, {kMatches});
    }

    void eachDifferingFieldGetsALine_data() {
        QTest::addColumn<Edit>("edit");
        // Control names count channels from 0 and the log counts from 1, so IN2 appears as Input
        // 3.
        QTest::addColumn<QStringList>("lines");
        // The module holds the sample configuration.
        QTest::newRow("text") << Edit([](TForm1& w) { w.Edit_IN2_ALARMSMS->setText("Smoke!"); })
                              << QStringList{"Input 3 alarm activation text: pages 'Smoke!', "
                                             "module 'garage open'"};
        // NX matches no entry of the list, so the line shows '(no item)' and not the typed text.
        QTest::newRow("list with no item")
            << Edit([](TForm1& w) { w.Combo_OUT0_TYPE->setEditText("NX"); })
            << QStringList{"Output 1 type: pages '(no item)', module 'NO'"};
        QTest::newRow("the PIN, whose values are not shown")
            << Edit([](TForm1& w) { w.Edit_PIN->setText("9876"); })
            << QStringList{"Simcard PIN: differs (not shown)"};
        // Input 2 is edited first but its line comes second: the lines follow the order of the
        // pages, not of the edits. The text 12x is compared as it stands, without a conversion
        // error.
        QTest::newRow("tick, and a number that would not validate")
            << Edit([](TForm1& w) {
                   w.Edit_IN1_MAXTIME->setText("12x");
                   w.CheckBox_IN0_NUMBER3->toggle();
               })
            << QStringList{"Input 1 notify admin number 4: pages 'ticked', module 'unticked'",
                           "Input 2 time to alarm: pages '12x', module '10'"};
    }
    void eachDifferingFieldGetsALine() {
        QFETCH(Edit, edit);
        QFETCH(QStringList, lines);
        WindowFixture f;
        ReadSample(f);
        // The edit has to follow the read, which would otherwise overwrite it with the module's
        // value.
        edit(*f.Window);
        CheckCompare(f, lines);
    }

    void aBadImageChecksumComparesNothing() {
        WindowFixture f;
        ReadSample(f);
        korva::ImageBytes broken = korva::sim::SampleConfiguration();
        // Flipping the lowest bit of one character changes the data but not the stored checksum,
        // so the two no longer agree.
        korva::Layout(broken).InputTexts[0].AlarmSms[0] ^= 1;
        f.Driver.SetEeprom(f.kModule, broken);
        CheckCompare(f, {"Eeprom read checksum error. Please upload new eeprom data to device."});
    }

    void aCompareGivenBeforeConnectStartsOnceConnected() {
        WindowFixture f;
        f.Driver.SetEeprom(f.kModule, korva::sim::SampleConfiguration());
        // Without a connection there is nothing to read from, so the pages are filled directly
        // from the image that the module also holds.
        f.Window->DecodeConfigImage(korva::sim::SampleConfiguration());
        f.Window->Comparewithdevice1->trigger();
        // The early command must leave no trace until Connect; the log then starts at the read,
        // which is why the whole log is compared below.
        QVERIFY(f.Log().isEmpty());
        QVERIFY(f.Connect());
        const QStringList expected = ReadLog() << kMatches;
        KORVA_WAIT_FOR_LOG_LINES(f, expected.size());
        QCOMPARE(f.Log(), expected);
    }
};

KORVA_WINDOW_TEST_MAIN(CompareTest)
#include "compare_test.moc"
