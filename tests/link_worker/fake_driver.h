#pragma once
// A scripted FtDriver for the worker's tests: it records every write, hands out the bytes a
// test delivers, and can play a device that disappears. Safe to use from the worker thread
// and the test thread at once.

#include "link/ft_driver.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace korva::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr FT_HANDLE kFakeHandle = 1;
// How long a test waits for the worker before it fails.
inline constexpr std::chrono::seconds kTestDeadline{10};

class FakeDriver : public FtDriver {
public:
    enum class Failure { None, QueueStatusGone, ReadGone };
    friend std::string Name(Failure failure) {
        return failure == Failure::QueueStatusGone ? "QueueStatusGone"
               : failure == Failure::ReadGone      ? "ReadGone"
                                                   : "None";
    }
    friend void PrintTo(Failure failure, std::ostream* os) { *os << Name(failure); }

    struct Write {
        Bytes bytes;
        int queueQueriesBefore; // FT_GetQueueStatus calls made before this write
    };

    // Runs on the writing thread after each write is recorded: a module's answer goes here.
    std::function<void(const Bytes& written)> onWrite;
    // Writes take at most this many bytes, and return writeStatus.
    std::optional<DWORD> writeLimit;
    FT_STATUS writeStatus = FT_OK;

    void Deliver(std::span<const std::uint8_t> bytes) {
        {
            std::lock_guard lock(mutex_);
            received_.insert(received_.end(), bytes.begin(), bytes.end());
        }
        changed_.notify_all();
    }

    void Fail(Failure failure) {
        std::lock_guard lock(mutex_);
        failure_ = failure;
    }

    std::vector<Write> Writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }

    // The bytes of each write, in order.
    std::vector<Bytes> WrittenBytes() const {
        std::vector<Bytes> all;
        for (const Write& write : Writes())
            all.push_back(write.bytes);
        return all;
    }

    // Waits until at least count writes were made; false at the deadline.
    bool WaitForWrites(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kTestDeadline, [&] { return writes_.size() >= count; });
    }

    int QueueQueries() const {
        std::lock_guard lock(mutex_);
        return queueQueries_;
    }

    std::vector<std::chrono::milliseconds> WaitLimits() const {
        std::lock_guard lock(mutex_);
        return waitLimits_;
    }

    FT_STATUS FT_GetQueueStatus(FT_HANDLE, DWORD* bytesWaiting) override {
        std::lock_guard lock(mutex_);
        ++queueQueries_;
        if (failure_ == Failure::QueueStatusGone)
            return FT_DEVICE_NOT_FOUND;
        *bytesWaiting = static_cast<DWORD>(received_.size());
        return FT_OK;
    }

    FT_STATUS FT_Read(FT_HANDLE, void* buffer, DWORD bytesToRead, DWORD* bytesRead) override {
        std::lock_guard lock(mutex_);
        *bytesRead = 0;
        if (failure_ == Failure::ReadGone)
            return FT_DEVICE_NOT_FOUND;
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (*bytesRead < bytesToRead && !received_.empty()) {
            out[(*bytesRead)++] = received_.front();
            received_.pop_front();
        }
        return FT_OK;
    }

    FT_STATUS FT_Write(FT_HANDLE, const void* buffer, DWORD bytesToWrite,
                       DWORD* bytesWritten) override {
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        Bytes bytes(in, in + bytesToWrite);
        {
            std::lock_guard lock(mutex_);
            writes_.push_back({bytes, queueQueries_});
        }
        changed_.notify_all();
        *bytesWritten = writeLimit ? std::min(*writeLimit, bytesToWrite) : bytesToWrite;
        if (onWrite)
            onWrite(bytes);
        return writeStatus;
    }

    FT_STATUS WaitForReceive(FT_HANDLE, std::chrono::milliseconds limit) override {
        std::unique_lock lock(mutex_);
        waitLimits_.push_back(limit);
        changed_.wait_for(lock, limit, [&] { return !received_.empty(); });
        return FT_OK;
    }

    // Not used by the worker.
    FT_STATUS FT_CreateDeviceInfoList(DWORD*) override { return FT_OK; }
    FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE*, DWORD*) override { return FT_OK; }
    FT_STATUS FT_Open(int, FT_HANDLE*) override { return FT_OK; }
    FT_STATUS FT_Close(FT_HANDLE) override { return FT_OK; }
    FT_STATUS FT_ResetDevice(FT_HANDLE) override { return FT_OK; }
    FT_STATUS FT_SetBaudRate(FT_HANDLE, DWORD) override { return FT_OK; }
    FT_STATUS FT_SetDataCharacteristics(FT_HANDLE, UCHAR, UCHAR, UCHAR) override { return FT_OK; }
    FT_STATUS FT_SetFlowControl(FT_HANDLE, USHORT, UCHAR, UCHAR) override { return FT_OK; }
    FT_STATUS FT_SetChars(FT_HANDLE, UCHAR, UCHAR, UCHAR, UCHAR) override { return FT_OK; }
    FT_STATUS FT_SetEventNotification(FT_HANDLE, DWORD, void*) override { return FT_OK; }
    FT_STATUS FT_SetDtr(FT_HANDLE) override { return FT_OK; }
    FT_STATUS FT_ClrDtr(FT_HANDLE) override { return FT_OK; }
    FT_STATUS FT_SetRts(FT_HANDLE) override { return FT_OK; }
    FT_STATUS FT_ClrRts(FT_HANDLE) override { return FT_OK; }
    FT_STATUS FT_SetTimeouts(FT_HANDLE, DWORD, DWORD) override { return FT_OK; }
    FT_STATUS FT_Purge(FT_HANDLE, DWORD) override { return FT_OK; }
    FT_STATUS FT_GetModemStatus(FT_HANDLE, DWORD*) override { return FT_OK; }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::uint8_t> received_;
    std::vector<Write> writes_;
    std::vector<std::chrono::milliseconds> waitLimits_;
    int queueQueries_ = 0;
    Failure failure_ = Failure::None;
};

} // namespace korva::test
