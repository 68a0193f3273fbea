#pragma once
// The worker's receive ring: a fixed array indexed by masking, so nothing is allocated per
// byte. Empty when the indices meet, full one byte earlier: it holds at most 1023 bytes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace korva {

inline constexpr std::size_t kRxRingSize = 1024;
inline constexpr std::uint32_t kRxRingMask = kRxRingSize - 1; // 0x3FF
inline constexpr std::size_t kRxRingCapacity = kRxRingSize - 1;
static_assert((kRxRingSize & kRxRingMask) == 0, "the ring size must be a power of two");

class RxRing {
public:
    // Empties the ring by setting both indices to 0.
    void Reset() { readIndex_ = writeIndex_ = 0; }

    // Returns false, and drops the byte, when the ring is full.
    bool Push(std::uint8_t byte) {
        const std::uint32_t next = (writeIndex_ + 1) & kRxRingMask;
        if (next == readIndex_)
            return false;
        data_[writeIndex_] = byte;
        writeIndex_ = next;
        return true;
    }

    // Counted modulo the ring size, whether or not the indices have wrapped.
    std::size_t Buffered() const { return (writeIndex_ - readIndex_) & kRxRingMask; }
    bool Empty() const { return readIndex_ == writeIndex_; }

    // The byte offset places after the oldest one; offset < Buffered().
    std::uint8_t At(std::size_t offset) const { return data_[(readIndex_ + offset) & kRxRingMask]; }

    // Consumes count bytes; count <= Buffered().
    void Drop(std::size_t count) {
        readIndex_ = (readIndex_ + static_cast<std::uint32_t>(count)) & kRxRingMask;
    }

    std::uint32_t ReadIndex() const { return readIndex_; }
    std::uint32_t WriteIndex() const { return writeIndex_; }

private:
    std::array<std::uint8_t, kRxRingSize> data_{};
    std::uint32_t writeIndex_ = 0; // where the next received byte goes
    std::uint32_t readIndex_ = 0;  // the oldest unparsed byte
};

} // namespace korva
