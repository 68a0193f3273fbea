#pragma once
// Standard output and standard error written by a thread of their own, so that a reader that
// stops reading never holds a module's transfer or a signal. The buffer is bounded for what may
// be dropped (progress); what may not (results, data) is always kept.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace korva::cli {

class OutputQueue {
public:
    OutputQueue(std::ostream& out, std::ostream& err);
    // Waits as Drain() does; a writer still blocked then is left to the process's end.
    ~OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // text goes to out (toOut) or err as it is; a droppable text is dropped while the texts
    // waiting pass the bound.
    void Post(bool toOut, std::string text, bool droppable);
    // Waits until every text posted is written, or after an interrupt request until a short
    // grace has passed; true when everything was written. Once a grace has passed in vain, a
    // later Drain does not wait again. A writer left blocked keeps writing to its streams, which
    // must outlive it (standard output does).
    bool Drain();
    // True when a write to out failed (a full disk, a closed pipe) or was dropped.
    bool OutFailed() const;
    // The system's reason for the first failed write to out, when it gave one.
    std::error_code OutError() const;
    // True when the writer is blocked on out rather than err (whichever is not being read).
    bool HeldOnOut() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Writes text to fd at once, around the queue, whose writer a reader may be holding on this
// very descriptor: only when fd takes more within a short wait, so that a text of at most
// PIPE_BUF bytes goes in whole without blocking. Else the text is lost.
void WriteAround(int fd, std::string_view text);

} // namespace korva::cli
