#pragma once
// A SessionSink that records what the worker tells, in order, and lets a test wait for an
// event.

#include "link/session_events.h"
#include "tests/link_worker/fake_driver.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace korva::test {

class RecordingSink : public SessionSink {
public:
    // Log lines and notices are recorded as their text, the rest as "<decode>",
    // "<progress done/total>", "<end outcome done>" and "<verify result>".
    void OnEvent(const SessionEvent& event) override {
        if (const auto* line = std::get_if<LogLine>(&event))
            return Record(line->Text, true);
        if (const auto* notice = std::get_if<Notice>(&event))
            return Record(notice->Text, true);
        if (const auto* read = std::get_if<ReadImage>(&event)) {
            // Only a client that knows what the module should hold looks at a broken image.
            if (!read->ChecksumHolds)
                return;
            {
                std::lock_guard lock(mutex_);
                decoded_.push_back(read->Image);
            }
            return Record("<decode>", false);
        }
        if (const auto* progress = std::get_if<Progress>(&event))
            return Record("<progress " + std::to_string(progress->Done) + "/" +
                              std::to_string(progress->Total) + ">",
                          false);
        if (const auto* outcome = std::get_if<VerifyOutcome>(&event)) {
            {
                std::lock_guard lock(mutex_);
                verifies_.push_back(*outcome);
            }
            return Record(VerifyEvent(outcome->Result), false);
        }
        const auto& end = std::get<TransferEnd>(event);
        {
            std::lock_guard lock(mutex_);
            ends_.push_back(end);
        }
        Record(EndEvent(end.Outcome, end.PagesDone), false);
    }

    static std::string EndEvent(TransferOutcome outcome, std::uint32_t pagesDone) {
        return "<end " + std::to_string(static_cast<int>(outcome)) + " " +
               std::to_string(pagesDone) + ">";
    }
    static std::string VerifyEvent(VerifyResult result) {
        return "<verify " + std::to_string(static_cast<int>(result)) + ">";
    }

    // The log lines alone.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Every event, in the order told.
    std::vector<std::string> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<ImageBytes> Decoded() const {
        std::lock_guard lock(mutex_);
        return decoded_;
    }
    std::vector<TransferEnd> Ends() const {
        std::lock_guard lock(mutex_);
        return ends_;
    }
    std::vector<VerifyOutcome> Verifies() const {
        std::lock_guard lock(mutex_);
        return verifies_;
    }
    std::size_t CountOf(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
    }

    // Waits until event has been recorded at least times times; false at the deadline.
    bool WaitFor(const std::string& event, std::size_t times = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kTestDeadline, [&] {
            return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event)) >=
                   times;
        });
    }

private:
    void Record(const std::string& event, bool isLine) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            if (isLine)
                lines_.push_back(event);
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::string> events_;
    std::vector<ImageBytes> decoded_;
    std::vector<TransferEnd> ends_;
    std::vector<VerifyOutcome> verifies_;
};

} // namespace korva::test
