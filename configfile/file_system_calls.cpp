#include "configfile/file_system_calls.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

namespace {

constexpr FileSystemCalls kRealCalls{
    .Fchmod = ::fchmod,
    .Fchown = ::fchown,
    .Fsync = ::fsync,
    .Rename = ::rename,
    .Renameat2 = ::renameat2,
    .Open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
};

// Atomic, so that a write on another thread reads a whole pointer; the table it points to is
// set up before such threads start (ScopedFileSystemCalls).
std::atomic<const FileSystemCalls*> current{&kRealCalls};

} // namespace

const FileSystemCalls& RealFileSystemCalls() {
    return kRealCalls;
}

const FileSystemCalls& CurrentFileSystemCalls() {
    return *current.load(std::memory_order_acquire);
}

ScopedFileSystemCalls::ScopedFileSystemCalls(const FileSystemCalls& calls)
    : calls_(calls), previous_(current.exchange(&calls_, std::memory_order_acq_rel)) {}

ScopedFileSystemCalls::~ScopedFileSystemCalls() {
    current.store(previous_, std::memory_order_release);
}

} // namespace korva
