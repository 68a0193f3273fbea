#pragma once
// A label of one line of fixed text: a page caption or column header.
//
// QLabel lays its text out three times to find its size hints (the wrapped, the one-line and
// the narrowest size), and a window with many labels pays that at start-up for its hidden
// pages too. A caption never wraps and keeps the text it was made with, so one measure of
// that text gives both hints.

#include <QLabel>

class CaptionLabel : public QLabel {
public:
    explicit CaptionLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    mutable QSize hint_; // invalid until measured, and again once the font or style changes
};
