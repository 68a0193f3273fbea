#pragma once
// One bench, one station: the station that runs holds an exclusive lock on a file that names
// it, so that a second one on the machine (korva-station or korva-cli station) is refused at
// start with the name of the one that runs, instead of both opening the same modules.

#include <optional>
#include <string>

namespace korva {

// The lock file of this machine's bench: in /run/lock where it may be written, else in
// XDG_RUNTIME_DIR, else in the temporary folder (one per user).
std::string BenchLockPath();

class BenchLock {
public:
    BenchLock() = default;
    ~BenchLock();
    BenchLock(BenchLock&& other) noexcept;
    BenchLock& operator=(BenchLock&& other) noexcept;

    // Takes the lock at path for self ("korva-station"). Returns nothing when taken, else why
    // not: "korva-station (process 1234) runs this bench", or the file's problem.
    std::optional<std::string> Take(const std::string& path, const std::string& self);
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace korva
