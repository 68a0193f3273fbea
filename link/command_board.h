#pragma once
// The hand-off of device commands from the window (GUI thread) to the worker.
//
// The GUI thread prepares a command's data under PreparedMutex, resets the command's page
// index and stores the code in PendingCommand last, with release ordering. The worker takes
// the code with one exchange (acquire) and, under the same mutex, copies the data that the
// command prepared into its own buffers, so a command given during a transfer never tears
// the pages that transfer is sending.

#include "config/config_image.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace korva {

enum class Command : std::uint8_t {
    None = 0,
    FirmwareUpload = 1,
    ConfigWrite = 2,
    ConfigRead = 3,
};
// Each command a client gives has an id of its own, counted from 1 in each session; its
// events carry it.
using CommandId = std::uint32_t;
inline constexpr CommandId kNoCommand = 0;

// The commands that start a transfer.
inline constexpr std::size_t kTransferCount = 3;
inline constexpr std::array<Command, kTransferCount> kTransfers = {
    Command::FirmwareUpload, Command::ConfigWrite, Command::ConfigRead};

struct CommandBoard {
    std::atomic<std::uint8_t> PendingCommand{0};
    std::atomic<std::uint32_t> FirmwarePageIndex{0};
    std::atomic<std::uint32_t> WritePageIndex{0};
    std::atomic<std::uint32_t> ReadPageIndex{0};

    // The id of the command given last, whether or not the worker has taken it: a verified
    // write reads back only while no later command has been given.
    std::atomic<CommandId> LastGiven{kNoCommand};

    // Prepared data: written by the GUI thread and copied by the worker, both under
    // PreparedMutex. The pending command's id and, for a write, whether it is verified, are
    // prepared data too.
    std::mutex PreparedMutex;
    FirmwareBytes FirmwareImage{};
    std::uint32_t FirmwarePageCount = 0;
    ImageBytes ConfigImage{};
    CommandId PendingId = kNoCommand;
    bool VerifyWrite = false;

    // The page index of a transfer's command; null for Command::None.
    std::atomic<std::uint32_t>* PageIndex(Command command) {
        switch (command) {
        case Command::FirmwareUpload:
            return &FirmwarePageIndex;
        case Command::ConfigWrite:
            return &WritePageIndex;
        case Command::ConfigRead:
            return &ReadPageIndex;
        case Command::None:
            break;
        }
        return nullptr;
    }

    // GUI side: prepares the command's data with prepare() under PreparedMutex, then resets
    // the page index and stores the code, so that the worker takes the code, its id and its
    // data together.
    template <typename Prepare> void Post(Command command, CommandId id, Prepare&& prepare) {
        std::lock_guard lock(PreparedMutex);
        prepare();
        PendingId = id;
        LastGiven.store(id, std::memory_order_relaxed);
        if (std::atomic<std::uint32_t>* index = PageIndex(command))
            index->store(0, std::memory_order_relaxed);
        PendingCommand.store(static_cast<std::uint8_t>(command), std::memory_order_release);
    }
    void Post(Command command, CommandId id = kNoCommand) {
        Post(command, id, [] {});
    }

    // Worker side: take the pending code, leaving 0.
    Command Take() {
        return static_cast<Command>(PendingCommand.exchange(0, std::memory_order_acquire));
    }
};

} // namespace korva
