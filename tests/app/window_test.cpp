// The main window at start-up, its menu hand-offs and the application error box.

#include "tests/app/window_fixture.h"

#include "app/error_box.h"
#include "app/row_builder.h"
#include "config/field_compare.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>

#include <span>
#include <stdexcept>

// Each test that needs a window builds its own WindowFixture, so no control text, log line or
// message box carries over from one test to the next. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithTitleCaptionAndGsmPage() {
        WindowFixture f;
        QCOMPARE(f.Window->windowTitle(), QString("KORVA Configurator v1.0"));
        QCOMPARE(qApp->applicationName(), QString("VELD Configurator"));
        QCOMPARE(f.Window->PageControl1->currentWidget(), f.Window->TabSheet1);
        QCOMPARE(f.Window->PageControl1->tabText(0), QString("GSM Settings"));
        QCOMPARE(f.Window->PageControl1->tabText(1), QString("Inputs"));
        QCOMPARE(f.Window->PageControl1->tabText(2), QString("Outputs"));
        QCOMPARE(f.Window->minimumSize(), f.Window->maximumSize());
        // An empty document still counts one block, which is why the log lines read further down
        // begin with an empty string.
        QCOMPARE(f.Window->Memo1->document()->blockCount(), 1);
        QCOMPARE(f.Window->Memo1->toPlainText(), QString());
        QVERIFY(!f.Window->Memo1->isReadOnly());
        QCOMPARE(f.Window->ProgressBar1->minimum(), 0);
        QCOMPARE(f.Window->ProgressBar1->maximum(), 100);
        QCOMPARE(f.Window->ProgressBar1->value(), 0);
        QCOMPARE(int(f.Window->PendingCommand.load()), 0);
    }

    void menuItemsCarryTheirNamesAndCaptions() {
        WindowFixture f;
        // Two actions share the caption "Write to device", one for the configuration and one for
        // the firmware, so the lookup goes by object name and the caption is only compared.
        const QList<QPair<QString, QString>> items{
            {"Connect1", "Connect"},
            {"Zapiszdourzadzenia1", "Write to device"},
            {"Odczytajzurzadzenia1", "Read from device"},
            {"Savetofile1", "Save to file"},
            {"Readfromfile1", "Read from file"},
            {"Uploadfirmware1", "Write to device"},
        };
        for (const auto& [name, caption] : items) {
            auto* action = f.Window->findChild<QAction*>(name);
            QVERIFY2(action, qPrintable(name));
            QCOMPARE(action->text().remove('&'), caption);
        }
        QCOMPARE(f.Window->Konfiguracja1->title().remove('&'), QString("Configuration"));
        QCOMPARE(f.Window->Firmware1->title().remove('&'), QString("Firmware"));
    }

    // The maxLength column also selects the kind of control: 0 leads to the list checks, any other
    // value to the edit box checks. Row names count from one while object names count from zero,
    // so "in3" looks at a control with IN2 in its name.
    void controlsStartWithTheirTextsItemsAndLimits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength"); // 0: a list; -1: no limit
        QTest::addColumn<QStringList>("items");
        const QStringList offOn{"Off", "On"}, noNc{"NO", "NC"}, stab{"Monostab.", "Bistab."};
        QTest::newRow("pin") << "Edit_PIN"
                             << "" << 4 << QStringList();
        QTest::newRow("admin 1") << "Edit_ADMINNUMBER0"
                                 << "" << 15 << QStringList();
        QTest::newRow("admin 4") << "Edit_ADMINNUMBER3"
                                 << "" << 15 << QStringList();
        QTest::newRow("in3 enabled") << "Combo_IN2_ENABLED"
                                     << "Off" << 0 << offOn;
        QTest::newRow("in3 type") << "Combo_IN2_TYPE"
                                  << "NO" << 0 << noNc;
        QTest::newRow("in3 time") << "Edit_IN2_MAXTIME"
                                  << "5" << -1 << QStringList();
        QTest::newRow("in3 max sms") << "Edit_IN2_SMSMAX"
                                     << "10" << -1 << QStringList();
        QTest::newRow("in3 alarm") << "Edit_IN2_ALARMSMS"
                                   << "alarm input 3" << 24 << QStringList();
        QTest::newRow("in3 return") << "Edit_IN2_RETURNSMS"
                                    << "return input 3" << 24 << QStringList();
        QTest::newRow("in8 alarm") << "Edit_IN7_ALARMSMS"
                                   << "alarm input 8" << 24 << QStringList();
        QTest::newRow("out2 stability") << "Combo_OUT1_STABILITY"
                                        << "Monostab." << 0 << stab;
        QTest::newRow("out2 type") << "Combo_OUT1_TYPE"
                                   << "NO" << 0 << noNc;
        QTest::newRow("out2 time") << "Edit_OUT1_MAXTIME"
                                   << "10" << -1 << QStringList();
        QTest::newRow("out2 set") << "Edit_OUT1_SETSMS"
                                  << "set2" << 24 << QStringList();
        QTest::newRow("out2 clear") << "Edit_OUT1_CLEARSMS"
                                    << "clear2" << 24 << QStringList();
        QTest::newRow("out2 alarm") << "Edit_OUT1_ALARMSMS"
                                    << "alarm output 2" << 24 << QStringList();
        QTest::newRow("out2 return") << "Edit_OUT1_RETURNSMS"
                                     << "return output 2" << 24 << QStringList();
        QTest::newRow("out4 set") << "Edit_OUT3_SETSMS"
                                  << "set4" << 24 << QStringList();
    }

    void controlsStartWithTheirTextsItemsAndLimits() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QFETCH(QStringList, items);
        WindowFixture f;
        if (maxLength == 0) {
            auto* list = f.Window->findChild<QComboBox*>(name);
            QVERIFY(list);
            QVERIFY(list->isEditable());
            QCOMPARE(list->currentIndex(), 0);
            QCOMPARE(list->currentText(), text);
            QStringList actual;
            for (int i = 0; i < list->count(); ++i)
                actual << list->itemText(i);
            QCOMPARE(actual, items);
            return;
        }
        auto* edit = f.Window->findChild<QLineEdit*>(name);
        QVERIFY(edit);
        QCOMPARE(edit->text(), text);
        // Typing stops at the box's limit; boxes without one take any length.
        edit->clear();
        // The box is cleared first because its default text would use up part of the limit: "alarm
        // input 3" is 13 characters, which would leave room for 11 of 24. Forty keys are more than
        // the largest limit in the table.
        QTest::keyClicks(edit, QString(40, '7'));
        QCOMPARE(edit->text().size(), maxLength > 0 ? maxLength : 40);
    }

    void aLoadedLongerTextCanOnlyShrinkBackToTheTypingLimit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("limit");
        QTest::newRow("pin") << "Edit_PIN" << 4;
        QTest::newRow("admin 3") << "Edit_ADMINNUMBER2" << 15;
        QTest::newRow("out4 clear") << "Edit_OUT3_CLEARSMS" << 24;
    }

    // Loading may put more text in a box than typing would allow. From there a key press is
    // refused as long as the text would stay over the limit, while deleting works, so the text can
    // shrink but not grow.
    void aLoadedLongerTextCanOnlyShrinkBackToTheTypingLimit() {
        QFETCH(QString, name);
        QFETCH(int, limit);
        WindowFixture f;
        auto* edit = f.Window->findChild<QLineEdit*>(name);
        QVERIFY(edit);
        const auto field = std::find_if(
            korva::Fields().begin(), korva::Fields().end(),
            [&](const korva::Field& c) { return c.Label == edit->accessibleName().toStdString(); });
        QVERIFY(field != korva::Fields().end());
        // Field::Of gives a variant of pointers into these values, so writing through the pointer
        // changes the page values themselves. std::get throws if the field is not a text, so the
        // rows of this table must name text fields.
        korva::PageValues values = korva::DefaultPageValues();
        *std::get<std::string*>(field->Of(values)) = std::string(limit + 6, '1');
        f.Window->ShowPageValues(values);
        QCOMPARE(edit->text(), QString(limit + 6, '1'));

        // The cursor goes to the end so that the refused key and the Backspace both act there. For
        // the PIN the text is 10 characters long: the 2 is refused, Backspace leaves 9, and the
        // next 2 is refused as well because 9 is still over 4.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_2);
        QCOMPARE(edit->text().size(), limit + 6);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_2);
        QCOMPARE(edit->text(), QString(limit + 5, '1'));
        edit->selectAll();
        QTest::keyClicks(edit, QString(40, '3'));
        QCOMPARE(edit->text(), QString(limit, '3'));
    }

    void charactersBeyondEightBitsCannotBeTyped() {
        WindowFixture f;
        QLineEdit* edit = f.Window->Edit_IN0_ALARMSMS;
        edit->clear();
        // Each character is sent in a hand-made key event, so that the text of the event is the
        // character itself whatever key it belongs to. The letters a and é (U+00E9) fit in eight
        // bits and stay; ł (U+0142) and € (U+20AC) do not and are dropped.
        for (const QChar c : QString::fromUtf8("ał€é")) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(edit, &press);
        }
        QCOMPARE(edit->text(), QString::fromUtf8("aé"));
        // The z alone would be accepted, so its absence shows that one bad character rejects the
        // whole insertion.
        edit->insert(QString::fromUtf8("zł")); // a paste is refused whole
        QCOMPARE(edit->text(), QString::fromUtf8("aé"));
    }

    void everyListStartsAtItemZeroAndBoxesUnticked() {
        WindowFixture f;
        const auto lists = f.Window->findChildren<QComboBox*>(QRegularExpression("^Combo_"));
        // Eight inputs and four outputs with two lists each give 16 + 8 = 24.
        QCOMPARE(lists.size(), 24);
        for (const QComboBox* list : lists)
            QCOMPARE(list->currentIndex(), 0);
        const auto boxes = f.Window->findChildren<QCheckBox*>(QRegularExpression("^CheckBox_IN"));
        // One box per pair of input and admin number: 8 x 4 = 32.
        QCOMPARE(boxes.size(), 32);
        for (const QCheckBox* box : boxes)
            QVERIFY(!box->isChecked());
        // The sum is 1 PIN, 4 admin numbers, 4 boxes for each of 8 inputs and 5 for each of 4
        // outputs: 1 + 4 + 32 + 20 = 57. Matching on the name leaves out the line edits that
        // editable lists contain.
        QCOMPARE(f.Window->findChildren<QLineEdit*>(QRegularExpression("^Edit_")).size(), 57);
        QCOMPARE(f.Window->Combo_IN7_ENABLED->objectName(), QString("Combo_IN7_ENABLED"));
        QCOMPARE(f.Window->CheckBox_IN7_NUMBER3->accessibleName(),
                 QString("Input 8 notify admin number 4"));
        QCOMPARE(f.Window->Edit_OUT1_MAXTIME->accessibleName(), QString("Output 2 active time"));
    }

    // A screen reader's name for a control names the field whose value the control holds.
    void everyFieldsControlIsNamedByItsLabel() {
        // Each field's control is changed on its own, then the pages are read back and compared
        // with the defaults. Exactly that one field must differ, which ties the label, the control
        // and the stored value together.
        WindowFixture f;
        const korva::PageValues defaults = korva::DefaultPageValues();
        const auto controls = f.Window->findChildren<QWidget*>();
        for (const korva::Field& field : korva::Fields()) {
            const QString label = QString::fromStdString(field.Label);
            QList<QWidget*> named;
            std::copy_if(controls.begin(), controls.end(), std::back_inserter(named),
                         [&](const QWidget* w) { return w->accessibleName() == label; });
            QCOMPARE(named.size(), 1);
            // Each branch must leave a value unlike the default, or there would be no difference
            // to find: lists start at item 0 and go to 1, boxes are toggled, and 7 must not be the
            // default text of an edit box.
            if (auto* edit = qobject_cast<QLineEdit*>(named.front()))
                edit->setText("7");
            else if (auto* list = qobject_cast<QComboBox*>(named.front()))
                list->setCurrentIndex(1);
            else if (auto* box = qobject_cast<QCheckBox*>(named.front()))
                box->toggle();
            const auto differing = korva::DifferingFields(f.Window->ReadPageValues(), defaults);
            // The comparison is between addresses, so DifferingFields has to return pointers to
            // the same Field objects that korva::Fields() holds.
            QVERIFY2(differing == std::vector{&field}, qPrintable(label));
            // Without this reset the next round would see the earlier change as a second
            // difference.
            f.Window->ShowPageValues(defaults);
        }
    }

    // A control kept as another class than its field's kind makes fails the build of its row,
    // with a message that names it, and nothing of it is placed.
    void aControlOfAnotherKindThanItsFieldFailsTheBuild_data() {
        QTest::addColumn<int>("field"); // of input 1's row
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("message"); // empty: built
        QTest::newRow("list as list") << 0 << "QComboBox"
                                      << "";
        QTest::newRow("number as edit box") << 2 << "QLineEdit"
                                            << "";
        QTest::newRow("tick as check box") << 3 << "QCheckBox"
                                           << "";
        QTest::newRow("text as edit box") << 8 << "QLineEdit"
                                          << "";
        // The prefix in the expected name follows the field's own kind, not the class asked for: a
        // list field is Combo_ even when a QCheckBox is requested.
        QTest::newRow("list as check box")
            << 0 << "QCheckBox"
            << "Combo_IN0_X: the field 'Input 1 change notification' makes a QComboBox, "
               "not the QCheckBox asked for";
        QTest::newRow("number as list")
            << 2 << "QComboBox"
            << "Edit_IN0_X: the field 'Input 1 time to alarm' makes a QLineEdit, not the "
               "QComboBox asked for";
        QTest::newRow("tick as edit box")
            << 3 << "QLineEdit"
            << "CheckBox_IN0_X: the field 'Input 1 notify admin number 1' makes a QCheckBox, "
               "not the QLineEdit asked for";
        QTest::newRow("text as check box")
            << 8 << "QCheckBox"
            << "Edit_IN0_X: the field 'Input 1 alarm activation text' makes a QLineEdit, not "
               "the QCheckBox asked for";
    }

    void aControlOfAnotherKindThanItsFieldFailsTheBuild() {
        QFETCH(int, field);
        QFETCH(QString, asked);
        QFETCH(QString, message);
        QWidget page;
        auto* grid = new QGridLayout(&page);
        RowMaterials materials;
        FieldControls controls;
        // Cutting the span at the wanted index puts that field first, and the first Add on a row
        // takes the first field. Index 8 thus tests the alarm text without building the eight
        // controls before it.
        const std::span<const korva::Field> fields = korva::InputFields(0).subspan(field);
        RowBuilder row(materials, controls, grid, 0, fields, "Input", "IN", 0);
        QString thrown;
        try {
            if (asked == "QComboBox")
                row.Add<QComboBox>("X");
            else if (asked == "QLineEdit")
                row.Add<QLineEdit>("X");
            else
                row.Add<QCheckBox>("X");
        } catch (const std::logic_error& e) {
            thrown = QString::fromStdString(e.what());
        }
        QCOMPARE(thrown, message);
        // A failed Add must leave no trace: no control is found for the field, and the grid holds
        // the row's label alone.
        QCOMPARE(controls.Of(fields.front()) != nullptr, message.isEmpty());
        QCOMPARE(grid->count(), message.isEmpty() ? 2 : 1); // the row's label, its control
    }

    void aTypedTextMatchingNoItemSelectsNothing() {
        WindowFixture f;
        QComboBox* list = f.Window->Combo_IN0_TYPE;
        list->lineEdit()->selectAll();
        QTest::keyClicks(list->lineEdit(), "NX");
        // The value read follows the typed text, not the item chosen before: NX matches nothing
        // and gives -1, NC matches the second item and gives 1.
        QCOMPARE(f.Window->ReadPageValues().Inputs[0].Type, -1);
        list->lineEdit()->selectAll();
        QTest::keyClicks(list->lineEdit(), "NC");
        QCOMPARE(f.Window->ReadPageValues().Inputs[0].Type, 1);
    }

    void aListCompletesWhatIsTypedOnceItHasFocus() {
        WindowFixture f;
        // The order matters: a control on a hidden page cannot take the focus, and no control
        // reports focus until its window is active.
        f.Window->PageControl1->setCurrentWidget(f.Window->TabSheet9);
        f.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.Window.get()));
        QComboBox* list = f.Window->Combo_OUT2_STABILITY;
        QVERIFY(!list->completer()); // built on first focus, not with the window
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QVERIFY(list->completer());
        list->lineEdit()->selectAll();
        QTest::keyClicks(list, "b");
        QCOMPARE(list->completer()->currentCompletion(), QString("Bistab."));
        QTRY_VERIFY(list->completer()->popup()->isVisible());
    }

    void readFromDeviceResetsItsPageAndPostsCodeThree() {
        WindowFixture f;
        // A finished read leaves the page counter at 31. Starting from there, the 0 checked after
        // the trigger can only come from the reset in the command.
        QVERIFY(f.RunThenStop(korva::Command::ConfigRead, "Eeprom read finished."));
        QCOMPARE(f.Window->ReadPageIndex.load(), 31u);
        f.Window->Odczytajzurzadzenia1->trigger();
        QCOMPARE(f.Window->ReadPageIndex.load(), 0u);
        QCOMPARE(int(f.Window->PendingCommand.load()), 3);
        QCOMPARE(f.Boxes.Messages.size(), std::size_t(1)); // "Connected to KORVA." alone
    }

    void appendLogAddsOneLineAfterTheEmptyFirstLine() {
        WindowFixture f;
        f.Window->AppendLog("Eeprom page sent [0].");
        f.Window->AppendLog("Page receive ack.");
        QCOMPARE(f.LogLines(), QStringList({"", "Eeprom page sent [0].", "Page receive ack."}));
    }

    // The end of the message decides: a letter, a digit or a slash is followed by a full stop,
    // while a message ending in a full stop, exclamation mark or dash stays as it is. An empty
    // message has no end to look at and stays empty.
    void errorBoxAppendsAFullStopAfterLettersAndDigits_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "'abc' is not a valid integer value"
                                << "'abc' is not a valid integer value.";
        QTest::newRow("digit") << "Error 5"
                               << "Error 5.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("bang") << "Stop!"
                              << "Stop!";
        QTest::newRow("dash") << "a -"
                              << "a -";
        QTest::newRow("slash") << "/tmp/x/"
                               << "/tmp/x/.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void errorBoxAppendsAFullStopAfterLettersAndDigits() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    void anErrorInACommandIsShownAndTheProgramGoesOn() {
        WindowFixture f;
        f.Window->Edit_IN0_MAXTIME->setText("abc");
        f.Window->Zapiszdourzadzenia1->trigger();
        QCOMPARE(f.Boxes.Messages.size(), std::size_t(1));
        const ShownMessage& box = f.Boxes.Messages.front();
        QCOMPARE(box.Icon, QMessageBox::Critical);
        QCOMPARE(box.Caption, QString("VELD Configurator"));
        QCOMPARE(box.Text, QString("'abc' is not a valid integer value."));
        QCOMPARE(f.WaitingForConnect(), QStringList()); // the write does not wait
        QVERIFY(f.Window->isVisible());
    }

    // Bytes that would read as UTF-8 ("\xC3\xA9"), and a zero byte.
    void anErrorQuotesABoxTextAsItsLatin1BytesWhole() {
        WindowFixture f;
        // The length is given because the zero byte would otherwise end the text after two
        // characters. Decoded as UTF-8, the first two bytes would merge into one é and the quoted
        // text would be shorter than the four characters put in.
        const QString typed = QString::fromLatin1("\xC3\xA9\0x", 4);
        f.Window->Edit_OUT2_MAXTIME->setText(typed);
        f.Window->Zapiszdourzadzenia1->trigger();
        QCOMPARE(f.LastMessage(), "'" + typed + "' is not a valid integer value.");
    }

    void anExceptionFromAnyEventHandlerReachesTheErrorBox() {
        WindowFixture f;
        // The thrower is no part of the window, and its exception leaves event() unhandled. It
        // must be caught between there and sendEvent, or it would escape into this test instead of
        // reaching the box.
        struct Thrower : QObject {
            bool event(QEvent*) override { throw std::runtime_error("Broken 7"); }
        } thrower;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &event);
        QCOMPARE(f.Boxes.Messages.size(), std::size_t(1));
        QCOMPARE(f.Boxes.Messages.front().Text, QString("Broken 7."));
        QCOMPARE(f.Boxes.Messages.front().Caption, QString("VELD Configurator"));
    }
};

KORVA_WINDOW_TEST_MAIN(WindowTest)
#include "window_test.moc"
