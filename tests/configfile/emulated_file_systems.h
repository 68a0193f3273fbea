#pragma once
// File systems the machine may not have, played on the one it has: each answers the calls of a
// file write (FileSystemCalls) as the real one answers them, the rest goes to the real calls.

#include "configfile/file_system_calls.h"

#include <ostream>
#include <string>
#include <vector>

namespace korva::test {

struct EmulatedFileSystem {
    std::string Name;
    FileSystemCalls Calls;
};

inline void PrintTo(const EmulatedFileSystem& fileSystem, std::ostream* out) {
    *out << fileSystem.Name;
}

// USB sticks and network folders: FAT and exFAT through Linux's drivers (a mode is taken and
// ignored, another owner refused), fusefat (no mode, no owner, renameat2's flags refused),
// exfat-fuse (a mode ignored, another owner refused, renameat2's flags refused), and a network
// folder that refuses modes and owners.
const std::vector<EmulatedFileSystem>& EmulatedFileSystems();

// A file system that refuses every rename with EPERM: no file can be put in place.
FileSystemCalls RenamesRefused();

} // namespace korva::test
