/*
 * Turns a byte stream into stored pages and answer frames. Receive appends each byte to pending_,
 * and ParsePending cuts complete frames out of it and hands them to Carry, which validates a
 * request, changes the firmware or EEPROM store and logs the frame. SendAck and SendPage then
 * build the answer, and Send appends it to the caller's vector. Take decides at each step whether
 * a fault strikes, so the order of the Take calls determines which faults an answer uses up.
 */
#include "sim/emulated_module.h"

#include <algorithm>

namespace korva::sim {
namespace {

constexpr std::uint8_t kErased = 0xFF;

std::uint8_t Low(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint8_t High(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}

// True when the header's parameter bytes from first up to byte 6 are all zero.
bool ZeroFrom(const Header& header, std::size_t first) {
    // The checksum byte is the exclusive end, so first = 6 tests one byte.
    return std::all_of(header.begin() + static_cast<std::ptrdiff_t>(first),
                       header.begin() + kChecksumIndex, [](std::uint8_t b) { return b == 0; });
}

} // namespace

EmulatedModule::EmulatedModule() {
    eeprom_.fill(kErased);
    firmware_.fill(kErased);
}

void EmulatedModule::Receive(std::uint8_t byte, std::vector<Answer>& answers) {
    pending_.push_back(byte);
    ParsePending(answers);
}

void EmulatedModule::ResetReceiver() {
    pending_.clear();
}

// Replaces any earlier setting of the same fault, including what was left of its count; a count of
// 0 switches it off.
void EmulatedModule::SetFault(ModuleFault fault, int count, int after) {
    faults_[static_cast<std::size_t>(fault)] = count;
    faultsAfter_[static_cast<std::size_t>(fault)] = after;
}

void EmulatedModule::ClearFaults() {
    faults_.fill(0);
    faultsAfter_.fill(0);
}

// Hunts for a start byte with a request code and a matching checksum, dropping one byte at
// a time otherwise, then takes the payload by its fixed length.
void EmulatedModule::ParsePending(std::vector<Answer>& answers) {
    while (!pending_.empty()) {
        if (pending_[0] != kStartByte) {
            pending_.erase(pending_.begin());
            continue;
        }
        if (pending_.size() < kHeaderSize)
            return;
        Header header;
        std::copy_n(pending_.begin(), kHeaderSize, header.begin());
        const auto code = RequestCode(header[1]);
        // Only one byte goes, because a real header may begin inside the eight just examined.
        if (!code || HeaderChecksum(header) != header[kChecksumIndex]) {
            pending_.erase(pending_.begin());
            continue;
        }
        const std::size_t frameSize = kHeaderSize + PayloadSize(*code);
        if (pending_.size() < frameSize)
            return;
        // This is a view into pending_, so the frame may be erased only after Carry returns.
        const std::span<const std::uint8_t> payload(pending_.data() + kHeaderSize,
                                                    frameSize - kHeaderSize);
        if (Carry(header, payload, answers))
            ++counters_.FramesReceived;
        else
            ++counters_.FramesRejected;
        // A refused frame is consumed whole too, so its payload is not searched for start bytes.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frameSize));
    }
}

// All checks precede the first write, so a refused request leaves the stores and the log unchanged
// and gets no answer.
bool EmulatedModule::Carry(const Header& header, std::span<const std::uint8_t> payload,
                           std::vector<Answer>& answers) {
    const auto code = static_cast<FrameCode>(header[1]);
    switch (code) {
    case FrameCode::FirmwarePage: {
        const std::uint16_t page = Word(header, 2);
        if (page >= kFirmwareStorePageCount || Word(header, 4) != PageSum(payload) ||
            !ZeroFrom(header, 6))
            return false;
        std::copy(payload.begin(), payload.end(),
                  firmware_.begin() + page * kFirmwareStorePageSize);
        frames_.push_back({code, page});
        SendAck(FrameCode::FirmwarePageAck, answers);
        return true;
    }
    case FrameCode::EepromPageWrite: {
        const std::uint8_t page = header[2];
        // The page number takes one byte here, not two as for firmware, so the sum and the zero
        // bytes sit one position earlier.
        if (page >= kEepromPageCount || Word(header, 3) != PageSum(payload) || !ZeroFrom(header, 5))
            return false;
        const auto stored = EepromPage(eeprom_, page);
        std::ranges::copy(payload, stored.begin());
        // The payload's sum has already been accepted, so the damage shows only when the page is
        // read back.
        if (Take(ModuleFault::CorruptStoredPage))
            stored[kCorruptedPageByte] ^= 0x01;
        frames_.push_back({code, page});
        SendAck(FrameCode::EepromPageWriteAck, answers);
        return true;
    }
    case FrameCode::EepromReadRequest: {
        const std::uint8_t page = header[2];
        if (page >= kEepromPageCount || !ZeroFrom(header, 3))
            return false;
        frames_.push_back({code, page});
        SendPage(page, answers);
        return true;
    }
    default:
        return false;
    }
}

void EmulatedModule::SendAck(FrameCode code, std::vector<Answer>& answers) {
    // Returning first leaves the other faults' counts untouched: with NoAnswer and DuplicateAck
    // both at 1, the first acknowledgement vanishes and the second goes out twice.
    if (Take(ModuleFault::NoAnswer))
        return;
    Header header = MakeHeader(code);
    if (Take(ModuleFault::BadHeaderChecksum))
        ++header[kChecksumIndex];
    const int copies = Take(ModuleFault::DuplicateAck) ? 2 : 1;
    Send({header.begin(), header.end()}, copies, answers);
}

void EmulatedModule::SendPage(std::uint8_t page, std::vector<Answer>& answers) {
    if (Take(ModuleFault::NoAnswer))
        return;
    // Chosen before data and sum are fetched, so the answer is consistent in itself and only its
    // page number betrays it; page 31 wraps to 0.
    if (Take(ModuleFault::WrongPage))
        page = static_cast<std::uint8_t>((page + 1) % kEepromPageCount);
    const auto data = EepromPage(eeprom_, page);
    std::uint16_t sum = PageSum(data);
    // Changed before MakeHeader runs, so the header carries the wrong sum.
    if (Take(ModuleFault::BadPageSum))
        ++sum;
    Header header = MakeHeader(FrameCode::EepromPageData, {page, Low(sum), High(sum), 0, 0});
    if (Take(ModuleFault::BadHeaderChecksum))
        ++header[kChecksumIndex];
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    Send(std::move(bytes), 1, answers);
}

void EmulatedModule::Send(std::vector<std::uint8_t> bytes, int copies,
                          std::vector<Answer>& answers) {
    // Taken once for all copies, so a duplicated answer uses up one count and both copies carry
    // the noise.
    if (Take(ModuleFault::GarbageBeforeAnswer))
        bytes.insert(bytes.begin(), kGarbage.begin(), kGarbage.end());
    const bool single = Take(ModuleFault::SingleByteDelivery);
    const bool held = Take(ModuleFault::HoldAnswer);
    for (int i = 0; i < copies; ++i) {
        answers.push_back({bytes, single, held});
        ++counters_.AnswersSent;
    }
}

// Each call counts as one answer, so call it only where the fault could apply. With count 2 and
// after 1, successive calls give false, true, true, false. A negative count is not decremented and
// lasts until cleared.
bool EmulatedModule::Take(ModuleFault fault) {
    int& remaining = faults_[static_cast<std::size_t>(fault)];
    if (remaining == 0)
        return false;
    if (int& after = faultsAfter_[static_cast<std::size_t>(fault)]; after > 0) {
        --after;
        return false;
    }
    if (remaining > 0)
        --remaining;
    return true;
}

} // namespace korva::sim
