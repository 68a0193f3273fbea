#pragma once
// Wakes the GUI thread from another thread. An eventfd watched by the GUI thread's event loop
// carries no data between the threads, so the steps it announces are shared only under the
// hand-over's own lock.

#include <QObject>

#include <functional>

class QSocketNotifier;

class ThreadWaker : public QObject {
public:
    // onWake runs on the thread that constructs the waker, once per burst of Wake calls.
    explicit ThreadWaker(std::function<void()> onWake, QObject* parent = nullptr);
    ~ThreadWaker() override;

    // Any thread.
    void Wake();

private:
    int eventFd_;
    QSocketNotifier* notifier_;
    std::function<void()> onWake_;
};
