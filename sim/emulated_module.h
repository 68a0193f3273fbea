#pragma once
// The KORVA module's side of the frame protocol: it takes the PC's bytes one at a time,
// finds the request frames in them, stores firmware and configuration pages and answers
// each accepted request with one frame. Faults for tests change or withhold its answers.
// Not thread-safe: the emulated driver serialises all access.

#include "sim/module_frames.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korva::sim {

enum class ModuleFault : std::uint8_t {
    NoAnswer,            // the answer is not sent (the request is still carried out)
    BadHeaderChecksum,   // the answer's header checksum is off by one
    BadPageSum,          // EepromPageData: the page sum in the header does not match the data
    WrongPage,           // EepromPageData: the next page (modulo 32) is sent instead
    GarbageBeforeAnswer, // noise bytes, 0xAA among them, precede the answer
    SingleByteDelivery,  // the answer's bytes reach the PC one per read
    DuplicateAck,        // FirmwarePageAck / EepromPageWriteAck: the answer is sent twice
    HoldAnswer,          // the answer waits in the module until the test releases it
    CorruptStoredPage,   // EepromPageWrite: acknowledged as usual, stored with one bit flipped
                         // (bit 0 of byte kCorruptedPageByte of the page)
};
inline constexpr std::size_t kModuleFaultCount = 9;
static_assert(static_cast<std::size_t>(ModuleFault::CorruptStoredPage) + 1 == kModuleFaultCount);

// The byte of a configuration page that CorruptStoredPage changes. In page 0 it is image byte
// 8, input 2's contact type (0 "NO", 1 "NC"). In pages 0 to 28 it lies inside a field and
// inside the image checksum's range; in pages 29 to 31 it is past the layout.
inline constexpr std::size_t kCorruptedPageByte = 8;

// Fault count meaning "every answer until cleared".
inline constexpr int kUntilCleared = -1;

// The noise that GarbageBeforeAnswer puts in front of an answer. No header can start in
// it: each 0xAA is followed by a byte that is no answer code.
inline constexpr std::array<std::uint8_t, 6> kGarbage = {0x00, 0x55, 0xAA, 0x13, 0xFF, 0xAA};

struct ModuleCounters {
    std::uint64_t FramesReceived = 0; // requests accepted and carried out
    std::uint64_t FramesRejected = 0; // well-headed requests refused (sum, page, parameters)
    std::uint64_t AnswersSent = 0;    // answer frames put on the line, duplicates included

    bool operator==(const ModuleCounters&) const = default;
};

// One accepted request, for tests that check what the PC sent and in which order.
struct ReceivedFrame {
    FrameCode Code;
    std::uint16_t Page;

    bool operator==(const ReceivedFrame&) const = default;
};

struct Answer {
    std::vector<std::uint8_t> Bytes;
    bool SingleBytes = false; // deliver to the PC one byte per read
    bool Held = false;        // kept back until released
};

class EmulatedModule {
public:
    // The EEPROM and the firmware store start erased (every byte 0xFF).
    EmulatedModule();

    // One byte from the PC; the answers it triggers are appended to answers.
    void Receive(std::uint8_t byte, std::vector<Answer>& answers);
    // Drops a partly received frame, as a power cycle would.
    void ResetReceiver();

    // The fault applies to the next count answers it can affect, or until cleared, once the
    // first `after` of them have passed unchanged.
    void SetFault(ModuleFault fault, int count = kUntilCleared, int after = 0);
    void ClearFaults();

    EepromBytes& Eeprom() { return eeprom_; }
    const EepromBytes& Eeprom() const { return eeprom_; }
    const FirmwareStore& Firmware() const { return firmware_; }
    const ModuleCounters& Counters() const { return counters_; }
    const std::vector<ReceivedFrame>& Frames() const { return frames_; }

private:
    void ParsePending(std::vector<Answer>& answers);
    // Carries out an accepted-looking request; false when its content is refused.
    bool Carry(const Header& header, std::span<const std::uint8_t> payload,
               std::vector<Answer>& answers);
    void SendAck(FrameCode code, std::vector<Answer>& answers);
    void SendPage(std::uint8_t page, std::vector<Answer>& answers);
    void Send(std::vector<std::uint8_t> bytes, int copies, std::vector<Answer>& answers);
    bool Take(ModuleFault fault);

    EepromBytes eeprom_;
    FirmwareStore firmware_;
    std::vector<std::uint8_t> pending_; // received bytes not yet consumed
    std::array<int, kModuleFaultCount> faults_{};
    std::array<int, kModuleFaultCount> faultsAfter_{};
    ModuleCounters counters_;
    std::vector<ReceivedFrame> frames_;
};

} // namespace korva::sim
