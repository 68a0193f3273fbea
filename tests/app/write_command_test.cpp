// Configuration / Write to device: the pages are checked and encoded, then handed to the worker.

#include "tests/app/transfer_logs.h"
#include "tests/app/window_fixture.h"

#include "config/encoder.h"

#include <QComboBox>
#include <QLineEdit>

// A write is judged by what ends up in the module's EEPROM, compared with the image the encoder
// makes from the same page values. A refused write is judged by its message box and by the
// hand-off state it must not touch.
class WriteCommandTest : public QObject {
    Q_OBJECT

private slots:
    void validPagesAreEncodedAndHandedOverAsCodeTwo() {
        WindowFixture f;
        // The first complete write brings the page counter to 31, so the 0 after the trigger shows
        // a reset. It also logs "Send finished." once, hence the count of 2 awaited below.
        QVERIFY(f.RunThenStop(korva::Command::ConfigWrite, "Send finished."));
        QCOMPARE(f.Window->WritePageIndex.load(), 31u);
        f.Window->Edit_PIN->setText("1234");
        f.Window->Combo_OUT3_TYPE->setCurrentIndex(1);
        f.Window->Zapiszdourzadzenia1->trigger();

        QCOMPARE(f.Boxes.Messages.size(), std::size_t(1)); // "Connected to KORVA." alone
        QCOMPARE(f.Window->WritePageIndex.load(), 0u);
        QCOMPARE(int(f.Window->PendingCommand.load()), 2);
        korva::ImageBytes expected{};
        QVERIFY(korva::EncodeConfigImage(f.Window->ReadPageValues(), expected).Ok());
        QVERIFY(f.Connect());
        QTRY_COMPARE_WITH_TIMEOUT(f.Log().count("Send finished."), 2, 30000);
        const korva::ImageBytes module = f.Driver.Eeprom(f.kModule);
        QVERIFY(module == expected);
        // These two positions are fixed here because the comparison with the encoder would follow
        // a changed layout unnoticed. Byte 54 holds the character '1', code 49, and byte 51 the
        // plain number 1.
        QCOMPARE(int(module[54]), int('1'));
        QCOMPARE(int(module[51]), 1);
    }

    void aFailedCheckShowsItsMessageAndLeavesTheHandOffAlone() {
        WindowFixture f;
        QVERIFY(f.RunThenStop(korva::Command::ConfigWrite, "Send finished."));
        // The read leaves code 3 pending. Had the refused write gone through, the code would be 2
        // and the page counter 0 instead of 31.
        f.Window->Odczytajzurzadzenia1->trigger();
        f.Window->Edit_IN3_MAXTIME->setText("256");
        f.Window->Zapiszdourzadzenia1->trigger();

        QCOMPARE(f.Boxes.Messages.size(), std::size_t(2)); // after "Connected to KORVA."
        const ShownMessage& box = f.Boxes.Messages.back();
        QCOMPARE(box.Icon, QMessageBox::Information);
        QCOMPARE(box.Caption, QString("Information"));
        QCOMPARE(box.Text, QString("Input 4 Time to Alarm must be less or equal 255"));
        QCOMPARE(int(f.Window->PendingCommand.load()), 3);
        QCOMPARE(f.Window->WritePageIndex.load(), 31u);
        QCOMPARE(f.Window->Edit_IN3_MAXTIME->text(), QString("256"));
    }

    void aNumberThatIsNoIntegerReachesTheErrorBox() {
        WindowFixture f;
        // Text that is no number ends in a Critical box under the application name, unlike a
        // number out of range, which gets an Information box.
        f.Window->Edit_OUT0_MAXTIME->clear();
        f.Window->Zapiszdourzadzenia1->trigger();

        QCOMPARE(f.Boxes.Messages.size(), std::size_t(1));
        QCOMPARE(f.Boxes.Messages.front().Caption, QString("VELD Configurator"));
        QCOMPARE(f.Boxes.Messages.front().Icon, QMessageBox::Critical);
        QCOMPARE(f.Boxes.Messages.front().Text, QString("'' is not a valid integer value."));
        QCOMPARE(f.WaitingForConnect(), QStringList()); // the write does not wait
    }

    void aRefusedWriteKeepsTheLastGoodImageForTheWriteStillPending() {
        WindowFixture f;
        f.Window->Zapiszdourzadzenia1->trigger();
        // The expected image is made before the text changes, since it is read from the boxes. The
        // capital B in "Bad" then gets the second write refused.
        korva::ImageBytes good{};
        QVERIFY(korva::EncodeConfigImage(f.Window->ReadPageValues(), good).Ok());
        f.Window->Edit_IN0_ALARMSMS->setText("Bad");
        f.Window->Zapiszdourzadzenia1->trigger();
        QCOMPARE(f.LastMessage(), QString("Input 1 Alarm activation text: only digits 0-9, "
                                          "letters a-z and space are allowed"));
        QCOMPARE(f.WaitingForConnect(), QStringList{"Write to device"}); // the first one alone

        QVERIFY(f.Connect());
        KORVA_WAIT_FOR_LOG_LINES(f, WriteLog().size());
        QVERIFY(f.Driver.Eeprom(f.kModule) == good);
    }

    void aListWithNoItemSelectedEncodes255() {
        WindowFixture f;
        // No item matches "Maybe", so the list reads as -1, which fills a byte as 255. No check
        // refuses it.
        f.Window->Combo_IN1_ENABLED->setEditText("Maybe");
        f.Window->Zapiszdourzadzenia1->trigger();
        QVERIFY(f.Boxes.Messages.empty());
        QVERIFY(f.Connect());
        KORVA_WAIT_FOR_LOG_LINES(f, WriteLog().size());
        QCOMPARE(int(f.Driver.Eeprom(f.kModule)[7]), 255);
    }
};

KORVA_WINDOW_TEST_MAIN(WriteCommandTest)
#include "write_command_test.moc"
