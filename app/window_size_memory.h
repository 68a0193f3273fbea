#pragma once
// The main window's size from the last start, kept in the user's cache folder, so that later
// starts can show the window at once and build its larger pages after (see TForm1).
//
// A size is given back only to a start that would lay the window out alike: the same Qt,
// style, font and screen scale. A size that is still off is mended once the pages are built.

#include <QSize>
#include <QString>

#include <optional>

class WindowSizeMemory {
public:
    // file: where the size is kept; layout: what the size depends on (see ForThisDisplay).
    WindowSizeMemory(QString file, QString layout);

    // The memory for the running application on its primary screen, in
    // $XDG_CACHE_HOME/korva-configurator/ (or ~/.cache/korva-configurator/).
    static WindowSizeMemory ForThisDisplay();

    // The size kept for this layout, if there is one.
    std::optional<QSize> Load() const;
    // Keeps size for this layout. Best effort: a cache that cannot be written only means that
    // the next start builds the whole window before showing it.
    void Save(QSize size) const;

private:
    QString File;
    QString Layout;
};
