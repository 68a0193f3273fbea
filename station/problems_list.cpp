/*
 * Lists the reasons that keep Start off and sizes itself to their wrapped text. Show replaces the
 * rows and asks the layout for a new height, which both size hints take from heightForWidth.
 */
#include "station/problems_list.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace {

// The most lines of text shown without scrolling.
constexpr int kShownLines = 6;

} // namespace

ProblemsList::ProblemsList(QWidget* parent) : QListWidget(parent) {
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The wrapped height depends on the width, so the policy tells the layout to ask
    // heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList ProblemsList::Texts() const {
    QStringList texts;
    for (int row = 0; row < count(); ++row)
        texts << item(row)->text();
    return texts;
}

void ProblemsList::Show(const QStringList& problems) {
    clear();
    addItems(problems);
    // With no problems the list is hidden and leaves its room to the rest of the column.
    setVisible(!problems.isEmpty());
    updateGeometry();
}

int ProblemsList::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    // The text's room: the list's frame, the items' margins and a scroll bar that may show.
    const int room =
        std::max(1, width - 2 * frameWidth() - 2 * spacing() -
                        verticalScrollBar()->sizeHint().width() - 2 * metrics.averageCharWidth());
    // Wrapped lines are counted, not rows: one long problem may take three. The rectangle's height
    // of 1 << 20 leaves the wrapping free to go on downwards.
    int lines = 0;
    for (int row = 0; row < count(); ++row)
        lines += metrics
                     .boundingRect(QRect(0, 0, room, 1 << 20),
                                   Qt::TextWordWrap | Qt::TextWrapAnywhere, item(row)->text())
                     .height() /
                 metrics.lineSpacing();
    // No rows count as one line and fifty as six: with a line spacing of 16, a frame of 1 and a
    // descent of 4, fifty rows give 2 + 96 + 4 = 102 pixels.
    return 2 * frameWidth() + std::min(std::max(lines, 1), kShownLines) * metrics.lineSpacing() +
           metrics.descent();
}

QSize ProblemsList::sizeHint() const {
    return {QListWidget::sizeHint().width(), heightForWidth(width())};
}

QSize ProblemsList::minimumSizeHint() const {
    return {0, heightForWidth(width())};
}

void ProblemsList::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}
