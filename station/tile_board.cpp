/*
 * Keeps one TileWidget for each tile of the model, at the same index, and lays them out by the
 * viewport's size. Show adds widgets, fills those that changed and calls Arrange when their number
 * grew; a resize calls it too. Arrange measures by measure_, so no tile's contents enter into the
 * choice of columns.
 */
#include "station/tile_board.h"

#include "station/tile_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>

#include <cmath>

TileBoard::TileBoard(QWidget* parent)
    : QScrollArea(parent), canvas_(new QWidget), grid_(new QGridLayout(canvas_)),
      empty_(new QLabel(QStringLiteral("No module yet. Each cable gets a tile, numbered in port "
                                       "order, when the first module is plugged into it."))),
      measure_(new TileWidget(this)) {
    measure_->hide();
    setObjectName(QStringLiteral("tileBoard"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(6);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(Scaled(font(), 1.4));
    grid_->addWidget(empty_, 0, 0);
    setWidget(canvas_);
}

void TileBoard::Show(const korva::station::BenchModel& model,
                     const std::vector<std::size_t>& changed) {
    const std::size_t before = tiles_.size();
    // The missing widgets come first, since changed may name a tile that has none yet.
    while (tiles_.size() < model.Tiles().size())
        tiles_.push_back(new TileWidget(canvas_));
    for (const std::size_t index : changed)
        tiles_[index]->Show(model.Tiles()[index], demo_);
    if (tiles_.size() != before)
        Arrange();
}

void TileBoard::MarkAsDemo(const korva::station::BenchModel& model) {
    demo_ = true;
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        tiles_[i]->Show(model.Tiles()[i], demo_);
}

int TileBoard::WidthFor(int columns) const {
    return columns * measure_->minimumSizeHint().width() + (columns - 1) * grid_->spacing();
}

void TileBoard::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    Arrange();
}

void TileBoard::Arrange() {
    empty_->setVisible(tiles_.empty());
    if (tiles_.empty())
        return;
    const int count = static_cast<int>(tiles_.size());
    const QSize tile = measure_->minimumSizeHint();
    const int spacing = grid_->spacing();
    const QSize room = viewport()->size();
    // n columns need n widths and n - 1 gaps, so one more gap in the room makes the division
    // exact: with tiles 200 wide, gaps of 6 and 818 of room, 824 / 206 is 4.
    const int most = std::clamp((room.width() + spacing) / (tile.width() + spacing), 1, count);
    // From the squarest grid to the widest that fits: the first whose rows fit the height.
    int columns = std::min(static_cast<int>(std::ceil(std::sqrt(count))), most);
    // Seven tiles start at 3 columns and 3 rows; if those are too high, 4 columns leave 2 rows.
    while (columns < most &&
           (count + columns - 1) / columns * (tile.height() + spacing) - spacing > room.height())
        ++columns;
    // The grid also holds empty_, hence count + 1; a tile not yet placed makes the counts differ
    // even if the columns stay.
    if (columns == columns_ && grid_->count() == count + 1)
        return;
    columns_ = columns;
    for (TileWidget* widget : tiles_)
        grid_->removeWidget(widget);
    // Stretches outlive the widgets, and a column no longer used would still take its share of the
    // room.
    for (int i = 0; i < grid_->columnCount(); ++i)
        grid_->setColumnStretch(i, 0);
    for (int i = 0; i < grid_->rowCount(); ++i)
        grid_->setRowStretch(i, 0);
    for (int i = 0; i < count; ++i) {
        grid_->addWidget(tiles_[i], i / columns, i % columns);
        tiles_[i]->show(); // at once, not on the layout's queued call: a new tile is seen now
    }
    for (int i = 0; i < columns; ++i)
        grid_->setColumnStretch(i, 1);
    for (int i = 0; i < (count + columns - 1) / columns; ++i)
        grid_->setRowStretch(i, 1);
}
