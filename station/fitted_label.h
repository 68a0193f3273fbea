#pragma once
// A label that keeps the height of a given number of lines and fits any text into them:
// wrapped at word boundaries, the last line cut with an ellipsis when the text is longer. The
// whole text is its tool tip. A tile's detail then never changes the tile's size, however long
// the module's message.

#include <QWidget>

class FittedLabel : public QWidget {
public:
    // elide: where a text too long for the last line is cut (the middle suits a path).
    FittedLabel(int lines, Qt::TextElideMode elide = Qt::ElideRight, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The lines as drawn in the label's present width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int lines_;
    Qt::TextElideMode elide_;
    QString text_;
};
