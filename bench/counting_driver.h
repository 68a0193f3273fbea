/*
 * Lets a measuring thread see how often a worker polls its driver. Calls go to the wrapped driver
 * with their arguments and results unchanged; FT_GetQueueStatus and WaitForReceive also count. The
 * running totals are copied to a snapshot at each queue query, and readers get only that snapshot,
 * so the difference of two covers whole passes. One mutex guards both sets of counts, and a
 * condition variable announces each new snapshot to WaitForPassAfter.
 */
#pragma once
// A driver that passes every call on to another and counts the worker's passes (one queue
// query each) and waits, so that the benchmark can tell how often the worker wakes up.

#include "link/ft_driver.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace korva::bench {

// The counts as the worker's latest pass began, so that two of them span whole passes.
struct DriverCallCounts {
    // Together with the counts this gives a rate: 100 queries at 2.0 s and 140 at 4.0 s make 40
    // passes in 2.0 s, or 20 a second.
    std::chrono::steady_clock::time_point PassStart{};
    std::uint64_t QueueQueries = 0; // FT_GetQueueStatus: one per pass, this pass's included
    // Waits begun since the latest query are missing from a snapshot until the next query.
    std::uint64_t Waits = 0;        // WaitForReceive
};

class CountingDriver final : public FtDriver {
public:
    // inner is borrowed and must outlive this driver.
    explicit CountingDriver(FtDriver& inner) : inner_(inner) {}

    DriverCallCounts Counts() const {
        // Copying under the lock keeps the three fields from the same pass. Before the first query
        // they are all at their defaults.
        std::lock_guard lock(mutex_);
        return atPassStart_;
    }

    // Waits, at most until deadline, for a pass to begin after those counted in since; returns
    // the counts as the latest has begun, or nothing at the deadline.
    std::optional<DriverCallCounts>
    WaitForPassAfter(const DriverCallCounts& since,
                     std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a pass begun since the caller took its
        // counts returns at once. With 7 queries in since, 8 or more will do. The mutex is free
        // during the sleep, so the worker can go on counting.
        if (!passBegun_.wait_until(lock, deadline,
                                   [&] { return atPassStart_.QueueQueries > since.QueueQueries; }))
            return std::nullopt;
        return atPassStart_;
    }

    FT_STATUS FT_CreateDeviceInfoList(DWORD* count) override {
        return inner_.FT_CreateDeviceInfoList(count);
    }
    FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* count) override {
        return inner_.FT_GetDeviceInfoList(list, count);
    }
    FT_STATUS FT_Open(int position, FT_HANDLE* handle) override {
        return inner_.FT_Open(position, handle);
    }
    FT_STATUS FT_Close(FT_HANDLE handle) override { return inner_.FT_Close(handle); }
    FT_STATUS FT_ResetDevice(FT_HANDLE handle) override { return inner_.FT_ResetDevice(handle); }
    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) override {
        return inner_.FT_SetBaudRate(handle, baudRate);
    }
    FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                        UCHAR parity) override {
        return inner_.FT_SetDataCharacteristics(handle, wordLength, stopBits, parity);
    }
    FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) override {
        return inner_.FT_SetFlowControl(handle, mode, xon, xoff);
    }
    FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventCharEnabled,
                          UCHAR errorChar, UCHAR errorCharEnabled) override {
        return inner_.FT_SetChars(handle, eventChar, eventCharEnabled, errorChar, errorCharEnabled);
    }
    FT_STATUS FT_SetEventNotification(FT_HANDLE handle, DWORD eventMask, void* param) override {
        return inner_.FT_SetEventNotification(handle, eventMask, param);
    }
    FT_STATUS FT_SetDtr(FT_HANDLE handle) override { return inner_.FT_SetDtr(handle); }
    FT_STATUS FT_ClrDtr(FT_HANDLE handle) override { return inner_.FT_ClrDtr(handle); }
    FT_STATUS FT_SetRts(FT_HANDLE handle) override { return inner_.FT_SetRts(handle); }
    FT_STATUS FT_ClrRts(FT_HANDLE handle) override { return inner_.FT_ClrRts(handle); }
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeoutMs, DWORD writeTimeoutMs) override {
        return inner_.FT_SetTimeouts(handle, readTimeoutMs, writeTimeoutMs);
    }
    FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override {
        return inner_.FT_Purge(handle, mask);
    }
    FT_STATUS FT_GetModemStatus(FT_HANDLE handle, DWORD* modemStatus) override {
        return inner_.FT_GetModemStatus(handle, modemStatus);
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) override {
        {
            // The lock covers the counting alone: it is released before the inner call, so a slow
            // driver does not hold up a reader. A query counts even if the inner call then fails.
            std::lock_guard lock(mutex_);
            ++running_.QueueQueries;
            running_.PassStart = std::chrono::steady_clock::now();
            // Taken after the increment, so the snapshot includes this query but only the waits
            // before it.
            atPassStart_ = running_;
        }
        // Notified after the unlock, so a woken thread need not block on a mutex still held here.
        passBegun_.notify_all();
        return inner_.FT_GetQueueStatus(handle, bytesWaiting);
    }
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead,
                      DWORD* bytesRead) override {
        return inner_.FT_Read(handle, buffer, bytesToRead, bytesRead);
    }
    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD bytesToWrite,
                       DWORD* bytesWritten) override {
        return inner_.FT_Write(handle, buffer, bytesToWrite, bytesWritten);
    }
    FT_STATUS WaitForReceive(FT_HANDLE handle, std::chrono::milliseconds limit) override {
        {
            std::lock_guard lock(mutex_);
            // Counted as the wait begins, and only in running_: after query, wait, query, wait the
            // snapshot shows 2 queries and 1 wait. Nobody is notified, as no pass has begun.
            ++running_.Waits;
        }
        return inner_.WaitForReceive(handle, limit);
    }

private:
    FtDriver& inner_;
    // Mutable because the const readers must lock it too.
    mutable std::mutex mutex_;
    mutable std::condition_variable passBegun_;
    DriverCallCounts running_;
    // What readers are given; it changes only in FT_GetQueueStatus.
    DriverCallCounts atPassStart_;
};

} // namespace korva::bench
