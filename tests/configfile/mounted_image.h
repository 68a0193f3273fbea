#pragma once
// A USB stick's file system for a test: an image made by its mkfs in a fresh temporary folder
// and mounted there, by Linux's own driver (a loop device, root only) or through FUSE. Going out
// of scope, also after a failed check, it is unmounted, its loop device detached and the
// folder removed. Where the machine cannot mount it (not root, no loop device or /dev/fuse,
// a tool or driver missing, the mount refused), Mounted() is false and Reason() says why.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace korva::test {

enum class StickFileSystem {
    Vfat,      // Linux's FAT driver
    Exfat,     // Linux's exFAT driver
    Fusefat,   // FAT through FUSE (fusefat)
    ExfatFuse, // exFAT through FUSE (exfat-fuse)
};

struct StickKind {
    const char* Name;
    StickFileSystem System;
};

inline void PrintTo(const StickKind& kind, std::ostream* out) {
    *out << kind.Name;
}

const std::vector<StickKind>& StickKinds();

class MountedImage {
public:
    explicit MountedImage(StickFileSystem system);
    ~MountedImage();
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    // The mounted file system's top folder.
    const std::filesystem::path& Folder() const { return mountPoint_; }

private:
    bool Mount(StickFileSystem system);
    void Unmount();

    std::filesystem::path folder_; // the image and the mount point
    std::filesystem::path mountPoint_;
    std::string loopDevice_;
    bool mounted_ = false;
    std::string reason_;
};

} // namespace korva::test
