/*
 * Carries a wake-up from any thread to the event loop of the constructing thread: Wake raises an
 * eventfd counter, the notifier sees it readable, and onWake_ runs there.
 */
#include "app/thread_waker.h"

#include <QSocketNotifier>

#include <cstdint>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

ThreadWaker::ThreadWaker(std::function<void()> onWake, QObject* parent)
    : QObject(parent), eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      onWake_(std::move(onWake)) {
    if (eventFd_ < 0)
        throw std::runtime_error("Cannot create the worker's wake-up event");
    notifier_ = new QSocketNotifier(eventFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        std::uint64_t count = 0;
        // Resets the counter; a Wake that comes after this read wakes the loop again.
        [[maybe_unused]] const ssize_t got = ::read(eventFd_, &count, sizeof count);
        onWake_();
    });
}

ThreadWaker::~ThreadWaker() {
    // The notifier goes first, so that it never watches a closed descriptor.
    delete notifier_;
    ::close(eventFd_);
}

void ThreadWaker::Wake() {
    const std::uint64_t one = 1;
    // Three writes before the loop reads leave a count of 3, which one read takes.
    [[maybe_unused]] const ssize_t written = ::write(eventFd_, &one, sizeof one);
}
