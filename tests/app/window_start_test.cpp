// The window as it starts: Tab goes through every page's controls before it reaches the log,
// and every caption has the room its text needs.

#include "tests/app/window_fixture.h"

#include <QLabel>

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

    // Captions measure their text once instead of as QLabel does; a plain QLabel with the same
    // text and font tells the room it needs, bold row captions and hidden pages included.
    void everyCaptionAsksForTheRoomAPlainLabelWould() {
        WindowFixture f;
        const QList<QLabel*> labels = f.Window->findChildren<QLabel*>();
        QVERIFY(labels.size() > 40);
        for (const QLabel* label : labels) {
            QLabel plain(label->text());
            plain.setFont(label->font());
            QCOMPARE(label->sizeHint(), plain.sizeHint());
            QCOMPARE(label->minimumSizeHint(), plain.minimumSizeHint());
        }
    }
};

KORVA_WINDOW_TEST_MAIN(WindowStartTest)
#include "window_start_test.moc"
