#include "firmware/firmware_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

namespace {

// Closes the descriptor however the read ends.
struct FileDescriptor {
    int Fd;
    ~FileDescriptor() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

} // namespace

FirmwareFile ReadFirmwareFile(const std::string& path) {
    FirmwareFile result;
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat info {};
    if (file.Fd < 0 || ::fstat(file.Fd, &info) != 0 || !S_ISREG(info.st_mode))
        return result;
    if (static_cast<std::size_t>(info.st_size) > kFirmwareImageSize) {
        result.Status = FirmwareLoadStatus::TooLong;
        return result;
    }
    if (info.st_size == 0) {
        result.Status = FirmwareLoadStatus::Empty;
        return result;
    }

    // Read one byte more than the limit, so a file that grew since fstat is still refused.
    std::vector<std::uint8_t> bytes(kFirmwareImageSize + 1);
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::read(file.Fd, bytes.data() + total, bytes.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return result;
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    if (total > kFirmwareImageSize) {
        result.Status = FirmwareLoadStatus::TooLong;
    } else if (total == 0) {
        result.Status = FirmwareLoadStatus::Empty;
    } else {
        bytes.resize(total);
        result.Bytes = std::move(bytes);
        result.Status = FirmwareLoadStatus::Ok;
    }
    return result;
}

const char* FirmwareLoadMessage(FirmwareLoadStatus status) {
    switch (status) {
    case FirmwareLoadStatus::Ok:
        return "";
    case FirmwareLoadStatus::OpenError:
        return "File open error.";
    case FirmwareLoadStatus::TooLong:
        return "Firmware file too long.";
    case FirmwareLoadStatus::Empty:
        return "Firmware file is empty.";
    }
    return "File open error.";
}

} // namespace korva
