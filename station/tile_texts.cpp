/*
 * Turns a Tile into the words and the look that TileWidget shows. TextsOf picks a row of kLooks
 * through LookOf, which goes by the state, then by the phase or the verdict, and adds the detail
 * line; the spoken sentence is put together last, from parts already made. AllStatusWords reads
 * the same table, so a new row there also counts for the tiles' width.
 */
#include "station/tile_texts.h"

#include "station/shown_text.h"

#include <QStringList>

#include <cmath>

namespace {

using korva::Phase;
using korva::station::Tile;
using korva::station::TileState;
using korva::station::Verdict;

struct Look {
    TileLook Kind;
    const char* Status; // in large print
    const char* Spoken; // in the sentence for a screen reader
};

// Indexed as LookOf reads it: waiting, starting, a phase each, a verdict each.
constexpr Look kLooks[] = {
    {TileLook::Waiting, "waiting", "waiting for a module"},
    {TileLook::Working, "starting", "starting"},
    {TileLook::Working, "backup", "backing up"},
    {TileLook::Working, "writing", "writing"},
    {TileLook::Working, "verifying", "verifying"},
    {TileLook::Passed, "\u2714 OK", "OK"},
    {TileLook::Failed, "\u2718 FAILED", "failed"},
    {TileLook::Interrupted, "\u2718 HALTED", "halted by Stop"},
};

// LookOf adds the verdict to 5, the row of Passed: Interrupted, 2, gives row 7. Another order of
// the verdicts would show the wrong word.
static_assert(static_cast<int>(Verdict::Passed) == 0 &&
              static_cast<int>(Verdict::Interrupted) == 2);

const Look& WorkingLook(std::optional<Phase> transfer) {
    // No transfer yet counts as Phase::None, which the default case shows as starting.
    switch (transfer.value_or(Phase::None)) {
    case Phase::Backup:
        return kLooks[2];
    case Phase::Write:
        return kLooks[3];
    case Phase::Verify:
        return kLooks[4];
    default: // no page moved yet
        return kLooks[1];
    }
}

const Look& LookOf(const Tile& tile) {
    switch (tile.State) {
    case TileState::Waiting:
        return kLooks[0];
    case TileState::Working:
        return WorkingLook(tile.Transfer);
    case TileState::Finished:
        break;
    }
    return kLooks[5 + static_cast<int>(korva::station::VerdictOf(tile.Result.Code))];
}

QString ProgressText(const Tile& tile) {
    if (!tile.Transfer)
        return QStringLiteral("opening the module");
    // Tenths of a second, rounded up: "0.0 s left" only once nothing is left.
    const double left = std::ceil(korva::station::TimeLeft(tile).count() * 10.0 - 1e-9) / 10.0;
    // With 0.91 s left, 9.1 tenths round up to 10 and show as 1.0; the 1e-9 taken off keeps a
    // rounding error just above a whole tenth from adding one more.
    return QStringLiteral("%1 of %2 pages, %3 s left")
        .arg(tile.Done)
        .arg(tile.Total)
        .arg(left, 0, 'f', 1);
}

} // namespace

TileTexts TextsOf(const Tile& tile, bool demo) {
    const Look& look = LookOf(tile);
    TileTexts texts;
    texts.Look = look.Kind;
    texts.Status = QString::fromUtf8(look.Status);
    texts.Serial = ShownText(tile.Serial);
    switch (tile.State) {
    case TileState::Waiting:
        texts.Detail = QStringLiteral("plug in a module");
        break;
    case TileState::Working:
        texts.Detail = ProgressText(tile);
        break;
    case TileState::Finished:
        texts.Detail = ResultWords(tile.Result);
        break;
    }
    QStringList parts{QStringLiteral("Cable %1").arg(tile.Number), ShownText(tile.Path)};
    if (!texts.Serial.isEmpty())
        parts << texts.Serial;
    parts << QString::fromUtf8(look.Spoken);
    // A waiting tile's spoken words already tell that a module is awaited, so its detail is left
    // out.
    if (tile.State != TileState::Waiting)
        parts << texts.Detail;
    if (demo)
        parts << QStringLiteral("demo");
    texts.Speech = parts.join(QStringLiteral(", "));
    return texts;
}

QString ResultWords(const korva::station::ModuleResult& result) {
    QString words = ShownText(result.Words);
    if (!result.Message.empty())
        words += QStringLiteral(": ") + ShownText(result.Message);
    return words;
}

QStringList AllStatusWords() {
    QStringList words;
    for (const Look& look : kLooks)
        words << QString::fromUtf8(look.Status);
    return words;
}
