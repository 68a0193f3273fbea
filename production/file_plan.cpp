#include "production/file_plan.h"

#include "configfile/atomic_file.h"
#include "production/text_out.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {
namespace {

void ReplaceAll(std::string& text, std::string_view field, const std::string& value) {
    for (std::size_t at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
}

std::string SafeSerial(const ListedDevice& device) {
    if (device.Serial.empty())
        return "pos" + std::to_string(device.Position);
    std::string safe = device.Serial;
    for (char& c : safe)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            c = '_';
    // "." and ".." would name folders.
    if (safe.find_first_not_of('.') == std::string::npos)
        safe.assign(safe.size(), '_');
    return safe;
}

// What makes two names one file: the device and inode of an existing file, or the path made
// absolute and resolved through the links that exist, its ASCII letters in one case. FAT and
// exFAT take names differing in case as one file (through FUSE even with two inodes), and no
// plan can tell such a folder before the file exists: two roles so named are a mistake anywhere.
std::vector<std::string> Identities(const std::string& name) {
    std::vector<std::string> identities;
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0)
        identities.push_back("inode " + std::to_string(status.st_dev) + ":" +
                             std::to_string(status.st_ino));
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(name, error);
    if (error)
        resolved = std::filesystem::absolute(name, error).lexically_normal();
    std::string path = resolved.string();
    std::ranges::transform(path, path.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    identities.push_back("path " + path);
    return identities;
}

bool ToStandardOutput(const NamedFile& file) {
    return file.Name == "-" && file.MayBeStandardOutput;
}

bool Exists(const std::string& name) {
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0;
}

bool HoldsField(const std::string& name) {
    return name.find(kSerialField) != std::string::npos ||
           name.find(kTimeField) != std::string::npos;
}

// The folder a file name is in; "." for a bare name.
std::filesystem::path FolderOf(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// A file is written through a temporary beside it, renamed into place: its folder must take
// new entries. Found before any module is touched, not after its read.
std::string FolderProblem(const NamedFile& file) {
    const std::filesystem::path folder = FolderOf(file.Name);
    if (HoldsField(folder.string()))
        return {};
    struct stat status {};
    const int missing = ::stat(folder.c_str(), &status) == 0 ? 0 : errno;
    std::string problem;
    if (missing == ENOENT || missing == ENOTDIR)
        problem = "the folder " + folder.string() + " does not exist";
    else if (missing != 0)
        problem =
            "the folder " + folder.string() + " cannot be reached (" + std::strerror(missing) + ")";
    else if (!S_ISDIR(status.st_mode))
        problem = folder.string() + " is not a folder";
    else if (WriteAccess(folder) || ::access(folder.c_str(), X_OK) != 0)
        problem = "the folder " + folder.string() + " is not writable";
    else
        return {};
    return file.Role + " " + file.Name + ": " + problem;
}

// What the write itself would refuse only after the module was read: a name longer than its
// folder takes, an existing file that is no regular file or that it may not replace.
std::string TargetProblem(const NamedFile& file) {
    const std::filesystem::path path(file.Name);
    const std::size_t nameMax = NameMax(FolderOf(file.Name));
    if (!HoldsField(path.filename().string()) && path.filename().string().size() > nameMax)
        return file.Role + " " + file.Name + ": the name is longer than the " +
               std::to_string(nameMax) + " bytes a file name can have";
    struct stat status {};
    if (file.Use != FileUse::Replaced || ::stat(file.Name.c_str(), &status) != 0)
        return {};
    if (!S_ISREG(status.st_mode))
        return file.Role + " " + file.Name + ": not a regular file";
    if (WriteAccess(file.Name))
        return file.Role + " " + file.Name + ": the file is not writable";
    return {};
}

// A log is appended to by a regular file's descriptor; a FIFO or a device could hold the run.
std::string AppendProblem(const NamedFile& file) {
    struct stat status {};
    if (::stat(file.Name.c_str(), &status) != 0) {
        int cause = errno;
        if (cause == ENOENT) {
            std::error_code error;
            const std::filesystem::path parent =
                std::filesystem::absolute(file.Name, error).parent_path();
            if (!error && ::access(parent.c_str(), W_OK | X_OK) == 0)
                return {};
            cause = error ? error.value() : errno;
        }
        return file.Role + " " + file.Name + ": cannot be created: " + std::strerror(cause);
    }
    if (!S_ISREG(status.st_mode))
        return file.Role + " " + file.Name + ": not a regular file";
    const int fd = ::open(file.Name.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        return file.Role + " " + file.Name +
               ": cannot be opened for appending: " + std::strerror(cause);
    }
    ::close(fd);
    return {};
}

} // namespace

std::string TimeStamp() {
    return UtcNowText("%Y%m%dT%H%M%SZ");
}

std::string ForModule(std::string pattern, const ListedDevice& device, const NameStamp& stamp) {
    // The copy number goes before the pattern's own extension: a serial number or a time
    // filled in never moves it ("old-{serial}" with serial "FT.1234" is "old-FT.1234-2").
    if (stamp.Copy > 1) {
        const std::string extension = std::filesystem::path(pattern).extension().string();
        const bool fieldInExtension = extension.find('{') != std::string::npos;
        const std::size_t at = pattern.size() - (fieldInExtension ? 0 : extension.size());
        pattern.insert(at, "-" + std::to_string(stamp.Copy));
    }
    ReplaceAll(pattern, kSerialField, SafeSerial(device));
    ReplaceAll(pattern, kTimeField, stamp.Time);
    return pattern;
}

std::vector<NamedFile> PlanFiles(const std::vector<NamedFile>& files,
                                 const std::vector<ListedDevice>& modules, const NameStamp& stamp) {
    std::vector<NamedFile> plan;
    for (const NamedFile& file : files) {
        if (file.Name.empty())
            continue;
        if (modules.empty() || file.Use == FileUse::Read || file.Use == FileUse::Appended ||
            ToStandardOutput(file)) {
            plan.push_back(file);
            continue;
        }
        for (std::size_t i = 0; i < modules.size(); ++i)
            plan.push_back(
                {file.Role + (modules.size() > 1 ? " for " + SafeSerial(modules[i]) : ""),
                 ForModule(file.Name, modules[i], stamp), file.Use, false, file.Kind,
                 static_cast<int>(i)});
    }
    return plan;
}

NameStamp FreeStamp(const std::vector<NamedFile>& files, const ListedDevice& device,
                    std::string time, const std::set<std::string>& taken) {
    NameStamp stamp{std::move(time)};
    const auto used = [&](const NamedFile& file) {
        return file.Use == FileUse::Created && (taken.contains(file.Name) || Exists(file.Name));
    };
    // Each copy number gives new names, and only so many files exist: the count ends.
    while (std::ranges::any_of(PlanFiles(files, {device}, stamp), used))
        ++stamp.Copy;
    return stamp;
}

std::vector<NamedFile> FilesOfModule(const std::vector<NamedFile>& plan, int module) {
    std::vector<NamedFile> files;
    std::ranges::copy_if(plan, std::back_inserter(files), [&](const NamedFile& file) {
        return file.Module < 0 || file.Module == module;
    });
    return files;
}

std::string FileOf(const std::vector<NamedFile>& plan, FileKind kind) {
    const auto file = std::ranges::find(plan, kind, &NamedFile::Kind);
    return file == plan.end() ? std::string() : file->Name;
}

std::string PlanProblem(const std::vector<NamedFile>& plan) {
    std::map<std::string, const NamedFile*> seen;
    for (const NamedFile& file : plan) {
        if (ToStandardOutput(file))
            continue;
        for (const std::string& identity : Identities(file.Name)) {
            const auto [earlier, added] = seen.try_emplace(identity, &file);
            if (!added)
                return earlier->second->Role + " and " + file.Role + " would both be " + file.Name;
        }
        if (file.Use != FileUse::Read && file.Name == "-")
            return file.Role + " -: only read -o writes to standard output; name a file";
        if (file.Use == FileUse::Created && Exists(file.Name))
            return file.Role + " " + file.Name +
                   " exists; a backup never replaces a file ({time} in its name makes it new)";
        if (file.Use == FileUse::Appended)
            if (std::string problem = AppendProblem(file); !problem.empty())
                return problem;
        if (file.Use == FileUse::Replaced || file.Use == FileUse::Created)
            for (const auto& check : {FolderProblem, TargetProblem})
                if (std::string problem = check(file); !problem.empty())
                    return problem;
    }
    return {};
}

} // namespace korva
