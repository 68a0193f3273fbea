/*
 * Turns the model's result rows into tree items and keeps the list as long as the model's own.
 * RowOf builds one item with its texts, tool tip and colour, and Add puts the newest on top and
 * drops the oldest from the end. The Column enum, the header labels and the texts in RowOf must
 * keep the same order, since cells are reached by the enum's numbers.
 */
#include "station/results_list.h"

#include "station/shown_text.h"
#include "station/tile_texts.h"

#include <QDateTime>
#include <QHeaderView>

namespace {

// Readable on the list's white and in the dark themes' grey.
const QColor kFailedText(0xc6, 0x28, 0x28);

// The caller owns the item until it is inserted into the tree. Texts from the module go through
// ShownText, so each row stays one line high, as the uniform row heights need.
QTreeWidgetItem* RowOf(const korva::station::ResultRow& row) {
    const korva::station::ModuleResult& result = row.Result;
    const bool passed = korva::station::VerdictOf(result.Code) == korva::station::Verdict::Passed;
    const QString words = ShownText(result.Words);
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(row.Time.time_since_epoch()).count();
    auto* item = new QTreeWidgetItem(
        {QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")),
         ShownText(result.Serial), ShownText(result.Path),
         (passed ? QStringLiteral("\u2714 ") : QStringLiteral("\u2718 ")) + words});
    // The cable's number goes in first, then the three texts in a single pass, so that a "%1"
    // inside a serial number or message isn't taken for a placeholder.
    const QString whole = QStringLiteral("Cable %1, %2, %3: %4")
                              .arg(row.Cable)
                              .arg(item->text(ResultsList::Path), item->text(ResultsList::Serial),
                                   ResultWords(result));
    for (int column = 0; column <= ResultsList::Result; ++column)
        item->setToolTip(column, whole);
    if (!passed)
        item->setForeground(ResultsList::Result, kFailedText);
    return item;
}

} // namespace

ResultsList::ResultsList(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("resultsList"));
    setAccessibleName(QStringLiteral("Results, newest first"));
    setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Serial"), QStringLiteral("Path"),
                     QStringLiteral("Result")});
    setRootIsDecorated(false);
    // Lets the view take one row's height for all instead of measuring each.
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the result is cut, its tip whole
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Widths for the usual texts, so that a long serial number is cut, not the result.
    const QFontMetrics metrics(font());
    const int padding = metrics.averageCharWidth() * 2;
    // The result is the last column, so it takes whatever width the three sized below leave over.
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    setColumnWidth(Time, metrics.horizontalAdvance(QStringLiteral("00:00:00")) + padding);
    setColumnWidth(Serial, metrics.horizontalAdvance(QStringLiteral("KV000000")) + padding);
    setColumnWidth(Path, metrics.horizontalAdvance(QStringLiteral("1-10.4")) + padding);
}

void ResultsList::Add(const korva::station::BenchModel& model, std::size_t newRows) {
    QList<QTreeWidgetItem*> items;
    // The model holds its newest result at index 0, so the first newRows entries are the ones to
    // add, already in the order shown. newRows must not exceed the number of results the model
    // holds.
    for (std::size_t i = 0; i < newRows; ++i)
        items << RowOf(model.Results()[i]);
    insertTopLevelItems(0, items);
    // The model has already dropped its oldest rows: if it keeps 100 and 3 came in, the tree has
    // 103 and loses the last 3. takeTopLevelItem gives up ownership, so the item is deleted here.
    while (static_cast<std::size_t>(topLevelItemCount()) > model.Results().size())
        delete takeTopLevelItem(topLevelItemCount() - 1);
}
