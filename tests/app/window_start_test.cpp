// A window started at the size kept from an earlier start: it shows before its "Inputs" and
// "Outputs" pages are built, builds them right after, and ends at the size they need.

#include "window_fixture.h"

#include "app/window_size_memory.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The named controls a Tab key press visits, in order, from the window's first one.
QStringList FocusChain(const QWidget& window) {
    QStringList names;
    const QWidget* widget = &window;
    do {
        widget = widget->nextInFocusChain();
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty())
            names << widget->objectName();
    } while (widget != &window);
    return names;
}

} // namespace

class WindowStartTest : public QObject {
    Q_OBJECT

private slots:
    void aWindowAtAnEarlierSizeBuildsItsPagesOnceShownAndTakesTheSizeTheyNeed_data() {
        QTest::addColumn<bool>("earlierSizeRight");
        QTest::newRow("the size it needs") << true;
        QTest::newRow("a size that is off") << false;
    }

    void aWindowAtAnEarlierSizeBuildsItsPagesOnceShownAndTakesTheSizeTheyNeed() {
        QFETCH(bool, earlierSizeRight);
        WindowFixture whole;
        const QSize needed = whole.Window->size();
        const QSize earlier = earlierSizeRight ? needed : QSize(320, 200);
        TForm1 window(whole.Driver, whole.Boxes, earlier);
        QSignalSpy settled(&window, &TForm1::Settled);
        QVERIFY(!window.HasGridPages());
        QCOMPARE(window.Combo_IN0_ENABLED, nullptr);
        QCOMPARE(window.size(), earlier);

        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, 10000);
        QVERIFY(window.HasGridPages());
        QCOMPARE(window.findChildren<QComboBox*>().size(), 24);
        QCOMPARE(window.Combo_IN7_ENABLED->currentText(), QString("Off"));
        QCOMPARE(window.size(), needed);
        QCOMPARE(window.minimumSize(), needed);
        QCOMPARE(window.maximumSize(), needed);
    }

    void pagesReadOrFilledBeforeTheFirstPaintAreBuiltFirst() {
        WindowFixture whole;
        TForm1 reader(whole.Driver, whole.Boxes, QSize(320, 200));
        QCOMPARE(reader.ReadPageValues(), whole.Window->ReadPageValues());
        QVERIFY(reader.HasGridPages());

        korva::PageValues values = korva::DefaultPageValues();
        values.Outputs[3].SetSms = "open gate";
        TForm1 filled(whole.Driver, whole.Boxes, QSize(320, 200));
        filled.ShowPageValues(values);
        QCOMPARE(filled.Edit_OUT3_SETSMS->text(), QString("open gate"));
    }

    void tabMovesFromTheLastOutputBoxToTheLogWhicheverWayThePagesWereBuilt() {
        WindowFixture whole;
        TForm1 deferred(whole.Driver, whole.Boxes, QSize(320, 200));
        deferred.ReadPageValues();
        const QStringList chain = FocusChain(*whole.Window);
        QCOMPARE(FocusChain(deferred), chain);
        const qsizetype last = chain.indexOf("Edit_OUT3_RETURNSMS");
        QVERIFY(last >= 0);
        QCOMPARE(chain.value(last + 1), QString("Memo1"));
    }

    void theKeptSizeIsGivenBackOnlyForTheSameLayout() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath("korva-configurator/window.ini");
        const WindowSizeMemory memory(file, "6.4|fusion|Sans,9|1");
        QCOMPARE(memory.Load(), std::nullopt);

        memory.Save(QSize(922, 487));
        QCOMPARE(memory.Load(), std::optional<QSize>(QSize(922, 487)));
        QCOMPARE(WindowSizeMemory(file, "6.4|fusion|Sans,9|2").Load(), std::nullopt);

        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("[window]\nlayout=\"6.4|fusion|Sans,9|1\"\nsize=wide\n");
        broken.close();
        QCOMPARE(memory.Load(), std::nullopt);
    }
};

KORVA_WINDOW_TEST_MAIN(WindowStartTest)
#include "window_start_test.moc"
