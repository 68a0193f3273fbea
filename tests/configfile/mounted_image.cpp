/*
 * Gives a test a mounted file system by running the machine's own tools as child processes: it
 * sizes an image file, formats it and mounts it in a temporary folder. A step that fails stores
 * its reason and ends the attempt, so the constructor still completes and the destructor can undo
 * what had been set up by then. Unmounting comes before the folder is deleted, and the commands'
 * outputs also live in that folder, so it has to stay until the last command has run.
 */
#include "tests/configfile/mounted_image.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace korva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr off_t kImageSize = 32 << 20;
// mkfs, mount and unmount end within seconds; one that hangs is ended.
constexpr auto kCommandLimit = 60s;
constexpr auto kPoll = 10ms;

// A row sets either KernelType or FuseProgram and leaves the other null; Mount chooses its way by
// which one is set.
struct Recipe {
    StickFileSystem System;
    const char* Name;
    const char* Mkfs;
    const char* Package;     // where the tools come from, for a skip's reason
    const char* KernelType;  // mount -t; nothing for FUSE
    const char* FuseProgram; // nothing for Linux's own driver
};

constexpr Recipe kRecipes[] = {
    {StickFileSystem::Vfat, "FAT with Linux's driver", "mkfs.vfat", "dosfstools", "vfat", nullptr},
    {StickFileSystem::Exfat, "exFAT with Linux's driver", "mkfs.exfat", "exfatprogs", "exfat",
     nullptr},
    {StickFileSystem::Fusefat, "FAT through fusefat", "mkfs.vfat", "dosfstools, fusefat", nullptr,
     "fusefat"},
    {StickFileSystem::ExfatFuse, "exFAT through exfat-fuse", "mkfs.exfat", "exfatprogs, exfat-fuse",
     nullptr, "mount.exfat-fuse"},
};

const Recipe& RecipeOf(StickFileSystem system) {
    for (const Recipe& recipe : kRecipes)
        if (recipe.System == system)
            return recipe;
    return kRecipes[0];
}

// The program's path on PATH or in the system folders, which a plain user's PATH may lack.
std::optional<std::string> FindProgram(const std::string& name) {
    // Building a string from a null pointer is undefined, hence the fallback for an unset PATH.
    // The list then starts with ':', and the empty entry this gives is skipped below.
    std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
    folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');) {
        const std::string path = folder + "/" + name;
        if (!folder.empty() && ::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

struct CommandResult {
    bool Succeeded = false;
    std::string Output; // standard output and error, or why it did not run
};

// Runs the command with its output in a file of folder, within kCommandLimit.
CommandResult Run(const fs::path& folder, std::vector<std::string> args) {
    const std::optional<std::string> program = FindProgram(args.front());
    if (!program)
        return {false, args.front() + " is not installed"};
    // A file of its own: a FUSE daemon goes on writing to the one of the command that started it.
    static int commands = 0;
    const fs::path outputFile = folder / ("output-" + std::to_string(++commands));
    // The pointers lead into the strings of args, which therefore must not change until the
    // process is started.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order added: standard output must already be the file when standard error
    // is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // With no input to read, a tool that asks a question gets end of file instead of waiting for
    // an answer.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {false, "cannot start " + *program};
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kCommandLimit;
    // waitpid gives 0 while the command is still running. Past the limit the command is killed and
    // then waited for, so that no zombie process stays behind.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return {false, args.front() + " did not end within a minute"};
        }
        std::this_thread::sleep_for(kPoll);
    }
    std::ifstream in(outputFile);
    std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // losetup's output is used as a device path, so a name such as "/dev/loop0" must not keep its
    // line feed.
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, output};
}

// A file system is mounted on the folder when the folder lies on another device than its parent.
bool IsMountPoint(const fs::path& folder) {
    // An empty path fails in stat and counts as not mounted, which covers an object whose folder
    // could not be made.
    struct stat inside {};
    struct stat parent {};
    return ::stat(folder.c_str(), &inside) == 0 &&
           ::stat(folder.parent_path().c_str(), &parent) == 0 && inside.st_dev != parent.st_dev;
}

} // namespace

const std::vector<StickKind>& StickKinds() {
    static const std::vector<StickKind> kinds{
        {"Vfat", StickFileSystem::Vfat},
        {"Exfat", StickFileSystem::Exfat},
        {"Fusefat", StickFileSystem::Fusefat},
        {"ExfatFuse", StickFileSystem::ExfatFuse},
    };
    return kinds;
}

MountedImage::MountedImage(StickFileSystem system) {
    // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "korva_stick_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        reason_ = "cannot create a folder from " + pattern;
        return;
    }
    folder_ = pattern;
    mountPoint_ = folder_ / "stick";
    mounted_ = Mount(system);
}

MountedImage::~MountedImage() {
    Unmount();
    std::error_code ignored;
    // Deleting while the image is still mounted would reach into the mounted file system, so the
    // folder is left in that case.
    if (!folder_.empty() && !IsMountPoint(mountPoint_))
        fs::remove_all(folder_, ignored);
}

bool MountedImage::Mount(StickFileSystem system) {
    const Recipe& recipe = RecipeOf(system);
    const fs::path image = folder_ / "stick.img";
    std::error_code error;
    fs::create_directory(mountPoint_, error);
    { std::ofstream create(image); }
    // truncate does not create a file, so the stream above makes an empty one first, and its block
    // closes it.
    if (error || ::truncate(image.c_str(), kImageSize) != 0) {
        reason_ = "cannot make the image in " + folder_.string();
        return false;
    }
    const bool root = ::geteuid() == 0;
    if (!recipe.FuseProgram && !root) {
        reason_ = std::string("not root: only root mounts ") + recipe.Name;
        return false;
    }
    if (recipe.FuseProgram && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        reason_ = std::string("no usable /dev/fuse for ") + recipe.Name;
        return false;
    }
    const CommandResult made = Run(folder_, {recipe.Mkfs, image.string()});
    if (!made.Succeeded) {
        reason_ = std::string(recipe.Mkfs) + " (" + recipe.Package + "): " + made.Output;
        return false;
    }
    std::vector<std::string> mount;
    if (recipe.KernelType) {
        // With "loop", mount sets up the loop device itself and umount frees it, so loopDevice_
        // stays empty here.
        mount = {"mount", "-t", recipe.KernelType, "-o", "loop", image.string(), mountPoint_};
    } else if (system == StickFileSystem::Fusefat) {
        mount = {recipe.FuseProgram, "-o", "rw+", image.string(), mountPoint_};
    } else {
        // exfat-fuse run by root mounts a block device only.
        std::string device = image.string();
        if (root) {
            const CommandResult attached = Run(folder_, {"losetup", "-f", "--show", device});
            if (!attached.Succeeded) {
                reason_ = "no loop device for the image: " + attached.Output;
                return false;
            }
            // Stored before the mount is tried, so that Unmount detaches the device even when the
            // mount fails.
            loopDevice_ = device = attached.Output;
        }
        mount = {recipe.FuseProgram, device, mountPoint_};
    }
    const CommandResult mounted = Run(folder_, mount);
    if (!mounted.Succeeded || !IsMountPoint(mountPoint_)) {
        reason_ = "the machine cannot mount " + std::string(recipe.Name) + " (" + recipe.Package +
                  "): " + mounted.Output;
        return false;
    }
    return true;
}

void MountedImage::Unmount() {
    if (IsMountPoint(mountPoint_)) {
        const bool root = ::geteuid() == 0;
        std::vector<std::string> unmount =
            root ? std::vector<std::string>{"umount", mountPoint_}
                 : std::vector<std::string>{"fusermount3", "-u", mountPoint_};
        if (!Run(folder_, unmount).Succeeded) {
            // Still busy: detached now, gone when the last user lets go.
            unmount.insert(unmount.begin() + 1, root ? "-l" : "-z");
            Run(folder_, unmount);
        }
    }
    // The device carries the mounted file system, so it is detached after the unmount.
    if (!loopDevice_.empty())
        Run(folder_, {"losetup", "-d", loopDevice_});
}

} // namespace korva::test
