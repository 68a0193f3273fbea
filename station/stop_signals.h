#pragma once
// SIGTERM and SIGHUP (a service manager's stop, the session's end) end korva-station as its
// operator would, on the GUI thread: the handler only writes a byte into a pipe, and a
// QSocketNotifier on the pipe's other end calls back. A signal the caller ignored (nohup)
// stays ignored.

#include <QObject>

#include <functional>

// Calls stop on context's thread at each of the signals, for as long as context lives.
// Returns false when the pipe or a handler could not be set up.
bool OnStopSignals(QObject* context, std::function<void()> stop);
