/*
 * Measures the caption on the first sizeHint call and keeps the result until a font or style
 * change discards it.
 */
#include "app/caption_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QtMath>

CaptionLabel::CaptionLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

QSize CaptionLabel::sizeHint() const {
    if (!hint_.isValid()) {
        ensurePolished(); // the style may set the font
        // Whole pixels that hold the text's exact advance, as QLabel measures it.
        const QFontMetricsF metrics(font());
        // Rounded up, so a 41.2 pixel advance gets 42 and the last glyph is not cut.
        const QSize textSize(qCeil(metrics.horizontalAdvance(text())), qCeil(metrics.height()));
        const QMargins margins = contentsMargins();
        hint_ = textSize + QSize(2 * margin() + margins.left() + margins.right(),
                                 2 * margin() + margins.top() + margins.bottom());
    }
    return hint_;
}

void CaptionLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Cleared before updateGeometry, so that a layout asking again gets a new measure, not the
        // old font's.
        hint_ = QSize();
        updateGeometry();
    }
    QLabel::changeEvent(event);
}
