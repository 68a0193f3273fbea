/*
 * Simulates both directions of a serial line as queues of bytes stamped with their arrival times.
 * Send stamps bytes toward the module; Advance delivers those that are due, and the module's
 * answers are either queued toward the host or held until ReleaseHeld. No time passes by itself:
 * the caller supplies it, and the const queries report only what earlier Advance calls have
 * produced.
 */
#include "sim/module_line.h"

#include <algorithm>

namespace korva::sim {

ModuleLine::ModuleLine(bool withModule, Clock::duration byteTime)
    : module_(withModule ? std::make_unique<EmulatedModule>() : nullptr), byteTime_(byteTime) {}

// Bytes already queued keep their arrival times, but whether the module hears them is decided when
// Advance delivers them.
void ModuleLine::SetFraming(Clock::duration byteTime, bool moduleHears) {
    byteTime_ = byteTime;
    moduleHears_ = moduleHears;
}

bool ModuleLine::Advance(Clock::time_point now) {
    bool reached = false;
    std::vector<Answer> answers;
    while (!towardModule_.empty() && towardModule_.front().At <= now) {
        const LineByte arrived = towardModule_.front();
        towardModule_.pop_front();
        reached = true;
        if (!module_ || !moduleHears_)
            continue;
        answers.clear();
        module_->Receive(arrived.Byte, answers);
        for (const Answer& answer : answers) {
            if (answer.Held)
                held_.push_back(answer);
            else
                SendTowardHost(answer, arrived.At);
        }
    }
    return reached;
}

// Puts an answer on the line toward the host, its first byte starting at from at the earliest.
void ModuleLine::SendTowardHost(const Answer& answer, Clock::time_point from) {
    for (std::uint8_t byte : answer.Bytes) {
        // With a byte time of 1 ms, a line busy until 5 ms and from at 3 ms, two bytes arrive at 6
        // and 7 ms.
        towardHostFree_ = std::max(towardHostFree_, from) + byteTime_;
        towardHost_.push_back({byte, towardHostFree_, answer.SingleBytes});
    }
}

void ModuleLine::Send(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    for (std::uint8_t byte : bytes) {
        towardModuleFree_ = std::max(towardModuleFree_, now) + byteTime_;
        towardModule_.push_back({byte, towardModuleFree_});
    }
    Advance(now);
}

std::size_t ModuleLine::ReleaseHeld(Clock::time_point now) {
    Advance(now);
    const std::size_t released = held_.size();
    for (const Answer& answer : held_)
        SendTowardHost(answer, now);
    held_.clear();
    return released;
}

std::optional<ModuleLine::Clock::time_point> ModuleLine::NextAtModule() const {
    if (towardModule_.empty())
        return std::nullopt;
    return towardModule_.front().At;
}

std::optional<ModuleLine::Clock::time_point> ModuleLine::NextArrival(Clock::time_point now) const {
    std::optional<Clock::time_point> next = NextAtModule();
    // Arrival times in the queue do not decrease, so the first byte later than now is also the
    // next one.
    const auto pending = std::find_if(towardHost_.begin(), towardHost_.end(),
                                      [now](const LineByte& b) { return b.At > now; });
    if (pending != towardHost_.end() && (!next || pending->At < *next))
        next = pending->At;
    return next;
}

std::size_t ModuleLine::Arrived(Clock::time_point by) const {
    return static_cast<std::size_t>(std::find_if(towardHost_.begin(), towardHost_.end(),
                                                 [by](const LineByte& b) { return b.At > by; }) -
                                    towardHost_.begin());
}

// count must not exceed the bytes queued; arrival times are not looked at here.
void ModuleLine::Take(std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = towardHost_.front().Byte;
        towardHost_.pop_front();
    }
}

void ModuleLine::DropTowardModule() {
    towardModule_.clear();
    // Back to the clock's epoch, so the next Send starts at its own now instead of after the lost
    // bytes.
    towardModuleFree_ = {};
}

void ModuleLine::DropTowardHost(Clock::time_point arrivedBy) {
    towardHost_.erase(towardHost_.begin(),
                      towardHost_.begin() + static_cast<std::ptrdiff_t>(Arrived(arrivedBy)));
}

} // namespace korva::sim
