/*
 * Lays out one tile in the constructor, and from then on Show only changes its contents. Show
 * takes the status, the detail and the look from TextsOf, stores the look in look_ and asks for a
 * repaint; paintEvent and Fill then draw from look_ and the palette. The layout holds room for the
 * widest status word and for the hidden bar, so that TileBoard can measure one tile for all.
 */
#include "station/tile_widget.h"

#include "station/fitted_label.h"
#include "station/shown_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// Large enough to read from a metre: the status three times the desktop's text.
constexpr double kStatusScale = 3.0;
constexpr double kNumberScale = 1.6;
constexpr double kSerialScale = 1.3;
constexpr double kDetailScale = 1.1;
constexpr double kPathScale = 0.85;

// Fills of the finished states, dark enough for white text (contrast above 4.5:1).
const QColor kPassedFill(0x1b, 0x7a, 0x36);
const QColor kFailedFill(0xb7, 0x1c, 0x1c);
const QColor kInterruptedFill(0x9a, 0x4a, 0x00);

bool Finished(TileLook look) {
    return look != TileLook::Waiting && look != TileLook::Working;
}

} // namespace

// A font set in pixels gives a point size of -1, so its pixel size is scaled instead, rounded to
// the nearest: 16 pixels at 1.3 make 20.8 and so 21.
QFont Scaled(QFont f, double factor, QFont::Weight weight) {
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else
        f.setPixelSize(static_cast<int>(f.pixelSize() * factor + 0.5));
    f.setWeight(weight);
    return f;
}

TileWidget::TileWidget(QWidget* parent)
    : QWidget(parent), number_(new QLabel), path_(new FittedLabel(1)), demo_(new QLabel("DEMO")),
      serial_(new FittedLabel(1)), status_(new QLabel), bar_(new QProgressBar),
      detail_(new FittedLabel(2)) {
    const QFont base = font();
    number_->setFont(Scaled(base, kNumberScale, QFont::Bold));
    path_->setFont(Scaled(base, kPathScale));
    demo_->setFont(Scaled(base, kPathScale, QFont::Bold));
    serial_->setFont(Scaled(base, kSerialScale, QFont::DemiBold));
    status_->setFont(Scaled(base, kStatusScale, QFont::Bold));
    detail_->setFont(Scaled(base, kDetailScale));

    // The widest word keeps its room, so that no change of state moves the grid.
    const QFontMetrics statusMetrics(status_->font());
    int widest = 0;
    for (const QString& word : AllStatusWords())
        widest = std::max(widest, statusMetrics.horizontalAdvance(word));
    status_->setMinimumWidth(widest + statusMetrics.averageCharWidth());

    bar_->setTextVisible(false);
    bar_->setMaximumHeight(QFontMetrics(base).height());
    QSizePolicy keepRoom = bar_->sizePolicy();
    // A hidden bar would otherwise give up its height, and the labels would move whenever work
    // begins or ends.
    keepRoom.setRetainSizeWhenHidden(true);
    bar_->setSizePolicy(keepRoom);
    demo_->hide();

    auto* header = new QHBoxLayout;
    header->addWidget(number_);
    header->addWidget(path_, 1, Qt::AlignBottom);
    header->addWidget(demo_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 8);
    column->setSpacing(2);
    column->addLayout(header);
    column->addWidget(serial_);
    // This stretch and the one at the end share the spare height, which keeps the status, the bar
    // and the detail in the middle of it.
    column->addStretch();
    column->addWidget(status_);
    column->addWidget(bar_);
    column->addWidget(detail_);
    column->addStretch();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TileWidget::Show(const korva::station::Tile& tile, bool demo) {
    const TileTexts texts = TextsOf(tile, demo);
    look_ = texts.Look;
    number_->setText(QString::number(tile.Number));
    path_->setText(ShownText(tile.Path));
    demo_->setVisible(demo);
    serial_->setText(texts.Serial);
    status_->setText(texts.Status);
    detail_->setText(texts.Detail);
    bar_->setVisible(look_ == TileLook::Working);
    // A total of 0 would make the range 0 to 0, which QProgressBar shows as a busy indicator; the
    // upper end is therefore at least 1.
    bar_->setRange(0, static_cast<int>(std::max<std::uint32_t>(tile.Total, 1)));
    bar_->setValue(static_cast<int>(tile.Done));
    setAccessibleName(texts.Speech);

    // The labels take their text colour from the tile's palette.
    QPalette colours = palette();
    // Only WindowText is replaced; Text and PlaceholderText, which it may be taken from, stay as
    // they were, so a later call can take them again.
    colours.setColor(QPalette::WindowText, Finished(look_) ? QColor(Qt::white)
                                           : look_ == TileLook::Waiting
                                               ? colours.color(QPalette::PlaceholderText)
                                               : colours.color(QPalette::Text));
    setPalette(colours);
    // Passed and Failed share the white text, so the palette may stay the same between them; the
    // new fill needs its own repaint.
    update();
}

QColor TileWidget::Fill() const {
    switch (look_) {
    case TileLook::Waiting:
        return palette().color(QPalette::Window);
    case TileLook::Working:
        return palette().color(QPalette::Base);
    case TileLook::Passed:
        return kPassedFill;
    case TileLook::Failed:
        return kFailedFill;
    case TileLook::Interrupted:
        return kInterruptedFill;
    }
    return {};
}

void TileWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor border = look_ == TileLook::Working   ? palette().color(QPalette::Highlight)
                          : look_ == TileLook::Waiting ? palette().color(QPalette::Mid)
                                                       : Fill().darker(130);
    QPen pen(border, look_ == TileLook::Working ? 3 : 1.5);
    if (look_ == TileLook::Waiting)
        pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Fill());
    // The pen is centred on the rectangle's edge, so a width of 3 reaches 1.5 outside it; the
    // inset of 2 keeps that within the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
}
