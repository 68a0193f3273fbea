#include "thread_waker.h"

#include <QSocketNotifier>

#include <cstdint>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

ThreadWaker::ThreadWaker(std::function<void()> onWake, QObject* parent)
    : QObject(parent), EventFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      OnWake(std::move(onWake)) {
    if (EventFd < 0)
        throw std::runtime_error("Cannot create the worker's wake-up event");
    Notifier = new QSocketNotifier(EventFd, QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, [this] {
        std::uint64_t count = 0;
        // Resets the counter; a Wake that comes after this read wakes the loop again.
        [[maybe_unused]] const ssize_t got = ::read(EventFd, &count, sizeof count);
        OnWake();
    });
}

ThreadWaker::~ThreadWaker() {
    delete Notifier;
    ::close(EventFd);
}

void ThreadWaker::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(EventFd, &one, sizeof one);
}
