#pragma once
// Every file a command names, planned before any module or file is touched: for each module,
// with "{serial}" and "{time}" filled in, and the --log file beside them. No file may have two
// roles (one would lose what the other put there), and a backup never replaces a file.

#include "link/device_list.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

enum class FileUse : std::uint8_t {
    Read,
    Replaced, // written whole, in place of what was there
    Created,  // written only where no file is
    Appended,
};

// What a file is to the operation that takes or writes it.
enum class FileKind : std::uint8_t {
    Other,
    Input,         // the configuration file, image or firmware taken
    Configuration, // the configuration file a read writes
    Image,         // the raw image a read writes
    Backup,        // the configuration file a write's backup writes
    BackupImage,   // the backup's raw image
    Log,
};

// A file by the role that names it; an empty Name is no file. "-" is standard output where the
// role can write there, else a mistake for a file written and a file so named for one read.
struct NamedFile {
    std::string Role;
    std::string Name;
    FileUse Use;
    bool MayBeStandardOutput = false;
    FileKind Kind = FileKind::Other;
    int Module = -1; // in a plan: the index of the module it is for; -1 for every module's
};

// What stands for the module's serial number, and for the time the run began, in a name.
inline constexpr std::string_view kSerialField = "{serial}";
inline constexpr std::string_view kTimeField = "{time}";

// The run's "{time}", or a station plug-in's: UTC to the second, safe in a file name
// ("20261215T163000Z").
std::string TimeStamp();

// What fills a module's names besides its serial number: "{time}", and a copy number that
// tells apart names that "{time}" alone would make one (two plug-ins of one module, or of
// cloned chips, within a second).
struct NameStamp {
    std::string Time;
    int Copy = 1; // past 1: "-2" before the name's extension ("old-KV1-20261215T163000Z-2.ini")
};

// pattern with kSerialField as the module's serial number, in only [A-Za-z0-9._-] (any other
// byte as "_"; a chip without one by its list position, "pos2"), kTimeField as the stamp's time,
// and the stamp's copy number.
std::string ForModule(std::string pattern, const ListedDevice& device, const NameStamp& stamp);

// files for each module (those whose names hold no field once), or as named when there is none.
// A file that goes to standard output stays in the plan as "-".
std::vector<NamedFile> PlanFiles(const std::vector<NamedFile>& files,
                                 const std::vector<ListedDevice>& modules, const NameStamp& stamp);

// The stamp for device's files at time: the first copy number from 1 up at which none of its
// files to create exists or is taken (reserved by a plug-in in flight). A file to create is
// only ever created, never put over another.
NameStamp FreeStamp(const std::vector<NamedFile>& files, const ListedDevice& device,
                    std::string time, const std::set<std::string>& taken);

// The files of plan that the module at index module (of PlanFiles' modules) takes: its own and
// those of every module.
std::vector<NamedFile> FilesOfModule(const std::vector<NamedFile>& plan, int module);

// The name of the file of kind in a module's plan; empty when the plan names none.
std::string FileOf(const std::vector<NamedFile>& plan, FileKind kind);

// The plan's first problem for a person, or an empty text: a file in two roles (the same path
// once normalised and its letters put in one case, or one file through a link), "-" for a file
// written that cannot go to standard output, a file to create that exists, a file to write
// whose folder does not exist, is no folder or is not writable, whose name is too long for its
// folder (one still named by a field is checked once it is filled in), or that exists and is no
// regular file or is not writable, a file to append to that is no regular file or cannot be
// opened for appending.
std::string PlanProblem(const std::vector<NamedFile>& plan);

} // namespace korva
