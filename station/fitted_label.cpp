/*
 * Draws a text in a fixed number of lines. The height depends on the font and the line count
 * alone, so a new text needs a repaint but no new layout, while a font change needs the layout
 * told. paintEvent takes its lines from shownLines, which breaks the text afresh at the present
 * width.
 */
#include "station/fitted_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

FittedLabel::FittedLabel(int lines, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent), lines_(lines), elide_(elide) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FittedLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setToolTip(text);
    update();
}

QStringList FittedLabel::shownLines() const {
    const QFontMetrics metrics(font());
    const int width = std::max(1, contentsRect().width());
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With lines_ at 1 the first line is already the last, so the whole text goes to
        // elidedText. simplified turns line breaks into spaces, as the rest must fit on one line.
        if (lines.size() == lines_ - 1) {
            // The last line takes the rest of the text, cut to fit.
            lines << metrics.elidedText(text_.mid(line.textStart()).simplified(), elide_, width);
            break;
        }
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QSize FittedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 12, metrics.lineSpacing() * lines_};
}

QSize FittedLabel::minimumSizeHint() const {
    // No least width: a long text is cut instead of widening the window.
    return {0, sizeHint().height()};
}

void FittedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics(font());
    int y = contentsRect().top() + metrics.ascent();
    for (const QString& line : shownLines()) {
        painter.drawText(contentsRect().left(), y, line);
        y += metrics.lineSpacing();
    }
}

void FittedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
