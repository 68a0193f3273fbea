/*
 * Keeps one window size in an INI file beside the layout string it belongs to, and gives it back
 * only while that string is unchanged. Save overwrites both keys, so a size for another layout
 * replaces the earlier one.
 */
#include "window_size_memory.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>

namespace {

const QString kLayoutKey = QStringLiteral("window/layout");
const QString kSizeKey = QStringLiteral("window/size");

} // namespace

WindowSizeMemory::WindowSizeMemory(QString file, QString layout)
    : File(std::move(file)), Layout(std::move(layout)) {}

// Needs the application object, whose style, font and screen go into the layout string.
WindowSizeMemory WindowSizeMemory::ForThisDisplay() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QStringList layout{
        QString::fromLatin1(qVersion()),
        QApplication::style()->name(),
        QApplication::font().toString(),
        QString::number(screen ? screen->devicePixelRatio() : 1.0),
        QString::number(screen ? screen->logicalDotsPerInch() : 0.0),
    };
    // An empty file name switches the memory off: Load then finds nothing and Save returns at
    // once.
    return {cache.isEmpty() ? QString() : cache + "/korva-configurator/window.ini",
            layout.join('|')};
}

std::optional<QSize> WindowSizeMemory::Load() const {
    if (File.isEmpty() || !QFileInfo(File).isFile())
        return std::nullopt;
    const QSettings kept(File, QSettings::IniFormat);
    if (kept.value(kLayoutKey).toString() != Layout)
        return std::nullopt;
    const QSize size = kept.value(kSizeKey).toSize();
    // A missing value reads as -1 x -1, which is invalid; 0 x 300 is valid to Qt but empty.
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

void WindowSizeMemory::Save(QSize size) const {
    if (File.isEmpty() || !QDir().mkpath(QFileInfo(File).path()))
        return;
    QSettings kept(File, QSettings::IniFormat);
    kept.setValue(kLayoutKey, Layout);
    kept.setValue(kSizeKey, size);
}
