#pragma once
// One cable's tile: its number and path, the module's serial number, a status word in large
// print, and the progress or the result. Colour follows the state, and never alone: the
// status word and its symbol say the same. Its size depends on the desktop's font alone, never
// on what it shows.

#include "station/tile_texts.h"

#include <QWidget>

class FittedLabel;
class QLabel;
class QProgressBar;

class TileWidget : public QWidget {
public:
    explicit TileWidget(QWidget* parent = nullptr);

    void Show(const korva::station::Tile& tile, bool demo);

    TileLook Look() const { return look_; }
    // The background of the tile's state.
    QColor Fill() const;
    const QLabel& StatusLabel() const { return *status_; }
    const FittedLabel& Detail() const { return *detail_; }
    const QProgressBar& Bar() const { return *bar_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* number_;
    FittedLabel* path_; // the bench's texts: however long, they never widen the tile
    QLabel* demo_;
    FittedLabel* serial_;
    QLabel* status_;
    QProgressBar* bar_;
    FittedLabel* detail_;
    TileLook look_ = TileLook::Waiting;
};

// The font f at factor times its size, in points or pixels as it is given.
QFont Scaled(QFont f, double factor, QFont::Weight weight = QFont::Normal);
