#pragma once
// A WorkerHost that records what the worker asks of the window, in order, and lets a test
// wait for a log line.

#include "fake_driver.h"
#include "link/worker_host.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace korva::test {

class RecordingHost : public WorkerHost {
public:
    void AppendLog(const std::string& line) override { Record(line, true); }
    void DecodeConfigImage(const ImageBytes& image) override {
        {
            std::lock_guard lock(mutex_);
            decoded_.push_back(image);
        }
        Record("<decode>", false);
    }
    void FirmwareProgress(std::uint32_t pagesAcknowledged) override {
        Record("<progress " + std::to_string(pagesAcknowledged) + ">", false);
    }

    // The log lines alone.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Log lines, decodes and progress calls, in the order made.
    std::vector<std::string> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<ImageBytes> Decoded() const {
        std::lock_guard lock(mutex_);
        return decoded_;
    }
    std::size_t CountOf(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
    }

    // Waits until event (a log line, "<decode>" or "<progress n>") has been recorded at least
    // times times; false at the deadline.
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
};

} // namespace korva::test
