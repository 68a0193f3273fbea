#pragma once
// The worker's view of the driver: the four operations it needs, bound to one open device.
// Discovery and port set-up keep the whole driver interface.

#include "link/ft_driver.h"

#include <chrono>
#include <cstdint>
#include <span>

namespace korva {

class DevicePort {
public:
    DevicePort(FtDriver& driver, FT_HANDLE handle) : driver_(driver), handle_(handle) {}

    FT_STATUS BytesWaiting(DWORD& count) { return driver_.FT_GetQueueStatus(handle_, &count); }
    FT_STATUS Read(std::span<std::uint8_t> buffer, DWORD& count) {
        return driver_.FT_Read(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &count);
    }
    // FT_OK only when every byte was taken; a short write is FT_IO_ERROR. Nothing is sent
    // without an open device.
    FT_STATUS Write(std::span<const std::uint8_t> bytes) {
        if (handle_ == kNoHandle)
            return FT_INVALID_HANDLE;
        DWORD written = 0;
        const FT_STATUS status =
            driver_.FT_Write(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written);
        if (status != FT_OK)
            return status;
        return written == bytes.size() ? FT_OK : FT_IO_ERROR;
    }
    // Returns as soon as received bytes wait, or after limit at the latest.
    FT_STATUS WaitForData(std::chrono::milliseconds limit) {
        return driver_.WaitForReceive(handle_, limit);
    }

private:
    FtDriver& driver_;
    FT_HANDLE handle_;
};

} // namespace korva
