#pragma once
// The results of the window's runs, newest first, as many as the model keeps: time, serial
// number, path and the result in words with its symbol, failures in red; the row's tool tip
// says it all, with the cable's number and the result's message.

#include "station/bench_model.h"

#include <QTreeWidget>

class ResultsList : public QTreeWidget {
public:
    enum Column { Time, Serial, Path, Result };

    explicit ResultsList(QWidget* parent = nullptr);

    // Puts the model's newest rows at the top, the oldest beyond its bound going.
    void Add(const korva::station::BenchModel& model, std::size_t newRows);
};
