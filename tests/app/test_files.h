#pragma once
// Files the window tests choose, such as firmware files: their bytes and writing them.

#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

// size bytes in a pattern that seed tells apart from another file's.
inline std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return bytes;
}

// Writes bytes as the file name in folder. Gives its path, or an empty string when the file
// could not be written whole.
inline QString WriteFile(const QTemporaryDir& folder, const QString& name,
                         const std::vector<std::uint8_t>& bytes) {
    const QString path = folder.filePath(name);
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out ? path : QString();
}
