#pragma once
// What keeps Start off, one problem a row, each wrapped to the list's width: as high as its
// rows up to a few lines of text, scrolling beyond, so that a file with fifty problems does not
// push the rest of the window away.

#include <QListWidget>

class ProblemsList : public QListWidget {
public:
    explicit ProblemsList(QWidget* parent = nullptr);

    void Show(const QStringList& problems);
    QStringList Texts() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // A new width wraps the rows anew: the layout is asked for the height again.
    void resizeEvent(QResizeEvent* event) override;
};
