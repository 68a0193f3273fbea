#pragma once
// The tiles of the cables in a grid, in number order, filling the room they have: as many
// columns as make the tiles fit without scrolling (the squarest such grid), scrolling only
// when no grid fits.

#include "station/bench_model.h"

#include <QScrollArea>

#include <vector>

class QGridLayout;
class QLabel;
class TileWidget;

class TileBoard : public QScrollArea {
public:
    explicit TileBoard(QWidget* parent = nullptr);

    // Shows the model's tiles of the indices given, making a widget for each new one.
    void Show(const korva::station::BenchModel& model, const std::vector<std::size_t>& changed);
    // Every tile says "demo", from now on.
    void MarkAsDemo(const korva::station::BenchModel& model);
    const std::vector<TileWidget*>& Tiles() const { return tiles_; }
    int Columns() const { return columns_; }
    // The width that columns of tiles need side by side.
    int WidthFor(int columns) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the tiles for the room the viewport has.
    void Arrange();

    QWidget* canvas_;
    QGridLayout* grid_;
    QLabel* empty_;
    TileWidget* measure_; // never shown: the size of a tile, before there is any
    std::vector<TileWidget*> tiles_;
    int columns_ = 0;
    bool demo_ = false;
};
