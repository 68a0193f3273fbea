// The window as it starts: Tab goes through every page's controls before it reaches the log.

#include "window_fixture.h"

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
    void tabMovesFromTheLastOutputBoxToTheLog() {
        WindowFixture f;
        const QStringList chain = FocusChain(*f.Window);
        const qsizetype last = chain.indexOf("Edit_OUT3_RETURNSMS");
        QVERIFY(last >= 0);
        QCOMPARE(chain.value(last + 1), QString("Memo1"));
        QVERIFY(chain.indexOf("Edit_PIN") < chain.indexOf("Combo_IN0_ENABLED"));
    }
};

KORVA_WINDOW_TEST_MAIN(WindowStartTest)
#include "window_start_test.moc"
