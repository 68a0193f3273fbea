#pragma once
// What a tile says: a status word to read from across the bench, the module's serial number,
// a line of detail (the pages and the time left, or the result in words) and one sentence of
// all of it for a screen reader.

#include "station/bench_model.h"

#include <QString>
#include <QStringList>

enum class TileLook : std::uint8_t { Waiting, Working, Passed, Failed, Interrupted };

struct TileTexts {
    TileLook Look = TileLook::Waiting;
    QString Status; // "waiting", "writing", "✔ OK", "✘ FAILED", ...
    QString Serial; // empty while waiting
    QString Detail; // "12 of 32 pages, 1.0 s left", "verify failed: [INPUT3] AlarmSMS differs"
    QString Speech; // "Cable 3, 1-3, KV000003, writing, 12 of 32 pages, 1.0 s left"
};

TileTexts TextsOf(const korva::station::Tile& tile, bool demo);

// "verify failed: [INPUT3] AlarmSMS differs": the result's words (its status token when it has
// none) and its message.
QString ResultWords(const korva::station::ModuleResult& result);

// Every status word a tile can show, for the room it must keep.
QStringList AllStatusWords();
