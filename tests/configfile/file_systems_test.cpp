// Whole-file writes on the file systems of USB sticks and network folders (played through
// FileSystemCalls), writes that fail at each step, and files too large to be configuration
// files.

#include "configfile/atomic_file.h"
#include "configfile/config_file.h"
#include "configfile/file_system_calls.h"
#include "configfile/ini_file.h"

#include "tests/configfile/emulated_file_systems.h"
#include "tests/configfile/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korva {
namespace {

namespace fs = std::filesystem;
using test::EmulatedFileSystem;
using test::PermissionsOf;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// This is mode 0600.
constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

// Two error codes are equal only if value and category both match, so the number alone would not
// do for the comparisons.
std::error_code Errno(int error) {
    return {error, std::generic_category()};
}

// Sets the umask for a test and puts the previous one back.
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    // A copy would put the mask back a second time, possibly after another one was set.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

// A file kept is created, for its owner only; a second write to its name fails and leaves it.
void ExpectCreatedOnce(const TempFolder& folder, const fs::path& file) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(ReplaceFileAtomically(file, "backup", ExistingFile::Keep));
    EXPECT_EQ(ReadBytes(file), "backup");
    EXPECT_EQ(PermissionsOf(file), kOwnerOnly);
    EXPECT_EQ(ReplaceFileAtomically(file, "other", ExistingFile::Keep).Error, Errno(EEXIST));
    EXPECT_EQ(ReadBytes(file), "backup");
    // Comparing the full set of names also shows that no temporary file was left behind.
    EXPECT_EQ(folder.Names(), std::set<std::string>{file.filename().string()});
}

class OnAFileSystem : public testing::TestWithParam<EmulatedFileSystem> {
protected:
    TempFolder folder_;
    fs::path file_ = folder_ / "site.ini";
    // A umask of 022 still lets group and others read, so a file for the owner only cannot be the
    // umask's doing.
    Umask umask_{022};
    // Declared last, so it is built once the folder exists and destroyed before the folder is.
    ScopedFileSystemCalls calls_{GetParam().Calls};
};

TEST_P(OnAFileSystem, ANewFileIsWrittenForItsOwnerOnly) {
    ASSERT_TRUE(ReplaceFileAtomically(file_, "[SIM]\nPin=1234\n"));
    EXPECT_EQ(ReadBytes(file_), "[SIM]\nPin=1234\n");
    EXPECT_EQ(PermissionsOf(file_), kOwnerOnly);
    // This write meets an existing file and replaces it. Its text is shorter, so remains of the
    // first one would show.
    ASSERT_TRUE(ReplaceFileAtomically(file_, "[SIM]\nPin=9\n"));
    EXPECT_EQ(ReadBytes(file_), "[SIM]\nPin=9\n");
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"site.ini"});
}

// Root gives a replaced file back to its owner where the file system keeps owners; where it
// refuses, the file is written all the same.
TEST_P(OnAFileSystem, AFileOfAnotherUserIsReplaced) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user";
    WriteBytes(file_, "old");
    // Calls chown directly, not through the emulated calls, which refuse to change owners and
    // would stop the test here. Because they refuse, the test checks the content but not the owner
    // afterwards.
    ASSERT_EQ(::chown(file_.c_str(), 4321, 4321), 0);
    ASSERT_TRUE(ReplaceFileAtomically(file_, "new"));
    EXPECT_EQ(ReadBytes(file_), "new");
}

TEST_P(OnAFileSystem, AFileKeptIsOnlyCreated) {
    ExpectCreatedOnce(folder_, file_);
}

TEST_P(OnAFileSystem, SaveWritesTheWholeFileAndKeepsWhatElseItHolds) {
    WriteBytes(file_, "[Window]\r\nLeft=10\r\n");
    IniFile ini(file_);
    SaveConfigFile(ini, DefaultPageValues());
    // The section is added with CR LF, the line end the file already uses. Only the start is
    // compared here; the load that follows checks the remaining values.
    EXPECT_TRUE(ReadBytes(file_).starts_with("[Window]\r\nLeft=10\r\n[SIM]\r\nPin=\r\n"));
    EXPECT_EQ(LoadConfigFile(ini.Read()), DefaultPageValues());
}

INSTANTIATE_TEST_SUITE_P(UsbSticksAndNetworkFolders, OnAFileSystem,
                         testing::ValuesIn(test::EmulatedFileSystems()),
                         [](const auto& info) { return info.param.Name; });

// --- A file kept where renameat2 has no RENAME_NOREPLACE --------------------------------------

// What a test's calls act on: the file written, and what another program puts there.
fs::path target;
// The replaced calls are plain functions or lambdas without captures, so what they need to know
// has to be global.
const std::string kTheirs = "another program's file";
// How renameat2() refuses its flags.
int flagsRefusedWith = EINVAL;

// Refuses even a call without flags and touches no file, so a write that succeeds cannot have gone
// through renameat2.
int NoFlags(int, const char*, int, const char*, unsigned) {
    errno = flagsRefusedWith;
    return -1;
}

class WithoutNoReplace : public testing::Test {
protected:
    // Sets the globals anew for each test, as an earlier one may have changed them. The body runs
    // after the members are built, so file_ is ready although it is declared further down.
    WithoutNoReplace() {
        target = file_;
        flagsRefusedWith = EINVAL;
    }
    // Calls that lack RENAME_NOREPLACE, with change applied.
    static FileSystemCalls Calls(void (*change)(FileSystemCalls&)) {
        FileSystemCalls calls = RealFileSystemCalls();
        calls.Renameat2 = NoFlags;
        // The change comes last and can therefore override any of the calls, Renameat2 included.
        change(calls);
        return calls;
    }

    TempFolder folder_;
    fs::path file_ = folder_ / "old.ini";
};

struct NotSupportedCase {
    const char* Name;
    int Error;
};

// WithoutNoReplace is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class EachWayOfSayingNotSupported : public WithoutNoReplace,
                                    public testing::WithParamInterface<NotSupportedCase> {};

TEST_P(EachWayOfSayingNotSupported, CreatesTheFileOverAReservation) {
    // Has to follow the fixture's constructor, which sets EINVAL.
    flagsRefusedWith = GetParam().Error;
    const ScopedFileSystemCalls scoped(Calls([](FileSystemCalls&) {}));
    ExpectCreatedOnce(folder_, file_);
}

INSTANTIATE_TEST_SUITE_P(Errors, EachWayOfSayingNotSupported,
                         testing::Values(NotSupportedCase{"EINVAL", EINVAL},
                                         NotSupportedCase{"ENOSYS", ENOSYS},
                                         NotSupportedCase{"EOPNOTSUPP", EOPNOTSUPP}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Another program removes the reservation and puts its own file there: it is kept.
TEST_F(WithoutNoReplace, AFileThatTakesTheReservationsPlaceIsKept) {
    const ScopedFileSystemCalls scoped(Calls([](FileSystemCalls& calls) {
        calls.Open = [](const char* path, int flags, mode_t mode) {
            // The real open comes first, so the reservation exists before it is taken away.
            const int fd = RealFileSystemCalls().Open(path, flags, mode);
            // Opening the temporary file also passes through here and must be left alone; only the
            // target's own name triggers the swap.
            if (fd >= 0 && path == target) {
                ::unlink(path);
                WriteBytes(target, kTheirs);
            }
            // The descriptor still belongs to the unlinked file, while the name now leads to the
            // other program's file. The write must notice this and neither overwrite nor remove
            // what it finds there.
            return fd;
        };
    }));
    EXPECT_EQ(ReplaceFileAtomically(file_, "backup", ExistingFile::Keep).Error, Errno(EEXIST));
    EXPECT_EQ(ReadBytes(file_), kTheirs);
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"old.ini"});
}

// A rename that fails leaves neither the reservation nor the temporary file.
TEST_F(WithoutNoReplace, AFailedRenameRemovesTheReservation) {
    const ScopedFileSystemCalls scoped(Calls([](FileSystemCalls& calls) {
        // By the time this call fails, both the reservation and the temporary file exist, so an
        // empty folder shows that both were removed.
        calls.Rename = [](const char*, const char*) {
            errno = EIO;
            return -1;
        };
    }));
    EXPECT_EQ(ReplaceFileAtomically(file_, "backup", ExistingFile::Keep).Error, Errno(EIO));
    EXPECT_TRUE(folder_.Names().empty());
}

// A name that appears while the file is written stays as it was, with RENAME_NOREPLACE too.
TEST_F(WithoutNoReplace, ANameThatAppearsMeanwhileIsKept) {
    for (const bool noReplace : {true, false}) {
        SCOPED_TRACE(noReplace ? "RENAME_NOREPLACE" : "reservation");
        // Clears the file left by the first pass; otherwise the second would start with a taken
        // name and not test one that appears midway.
        fs::remove(file_);
        FileSystemCalls calls = RealFileSystemCalls();
        // The sync is a point at which the new content is written but not yet under its final
        // name. The check keeps a further sync from writing the other file again.
        calls.Fsync = [](int fd) {
            if (!fs::exists(target))
                WriteBytes(target, kTheirs);
            return RealFileSystemCalls().Fsync(fd);
        };
        // The first pass keeps the real renameat2, the second forces the reservation. Calls() does
        // not fit here because it installs NoFlags each time.
        if (!noReplace)
            calls.Renameat2 = NoFlags;
        const ScopedFileSystemCalls scoped(calls);
        EXPECT_EQ(ReplaceFileAtomically(file_, "backup", ExistingFile::Keep).Error, Errno(EEXIST));
        EXPECT_EQ(ReadBytes(file_), kTheirs);
        EXPECT_EQ(folder_.Names(), std::set<std::string>{"old.ini"});
    }
}

// --- A step that fails names its cause and changes nothing ------------------------------------

struct FailedStep {
    const char* Name;
    FileSystemCalls Calls;
    std::error_code Error;
};

void PrintTo(const FailedStep& step, std::ostream* out) {
    *out << step.Name;
}

// Unlike WithoutNoReplace::Calls, this leaves Renameat2 as it is, so the step changed is the only
// one that can fail.
FileSystemCalls Failing(void (*change)(FileSystemCalls&)) {
    FileSystemCalls calls = RealFileSystemCalls();
    change(calls);
    return calls;
}

class AFailedStep : public testing::TestWithParam<FailedStep> {
protected:
    TempFolder folder_;
    fs::path file_ = folder_ / "site.ini";
};

TEST_P(AFailedStep, IsTheWritesErrorAndLeavesTheFileAsItWas) {
    WriteBytes(file_, "[SIM]\nPin=1\n");
    const ScopedFileSystemCalls scoped(GetParam().Calls);
    // Keep needs a name that is free: on site.ini it would end with EEXIST and not with the error
    // of the step under test.
    for (const ExistingFile existing : {ExistingFile::Replace, ExistingFile::Keep}) {
        const fs::path path = existing == ExistingFile::Replace ? file_ : folder_ / "new.ini";
        EXPECT_EQ(ReplaceFileAtomically(path, "[SIM]\nPin=2\n", existing).Error, GetParam().Error);
    }
    IniFile ini(file_);
    try {
        // The same failure seen through a save arrives as an IniWriteError, with the path and the
        // system's message for the error in its text.
        SaveConfigFile(ini, DefaultPageValues());
        FAIL() << "the save succeeded";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + file_.string() + ": " + GetParam().Error.message());
    }
    EXPECT_EQ(ReadBytes(file_), "[SIM]\nPin=1\n");
    // Neither new.ini nor a temporary file may remain from the three failed writes.
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"site.ini"});
}

INSTANTIATE_TEST_SUITE_P(Steps, AFailedStep,
                         testing::Values(FailedStep{"Rename", test::RenamesRefused(), Errno(EPERM)},
                                         FailedStep{"Fsync", Failing([](FileSystemCalls& calls) {
                                                        calls.Fsync = [](int) {
                                                            errno = EIO;
                                                            return -1;
                                                        };
                                                    }),
                                                    Errno(EIO)},
                                         // Only a file system's refusal of modes is taken: any
                                         // other failure is a failure.
                                         FailedStep{"Fchmod", Failing([](FileSystemCalls& calls) {
                                                        calls.Fchmod = [](int, mode_t) {
                                                            errno = EIO;
                                                            return -1;
                                                        };
                                                    }),
                                                    Errno(EIO)}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- One save, one write ------------------------------------------------------------------

int fsyncs = 0;
int renames = 0;

TEST(OneSave, SyncsTheFileAndItsFolderOnceAndRenamesOnce) {
    TempFolder folder;
    const fs::path path = folder / "site.ini";
    WriteBytes(path, "[Window]\nLeft=10\n");
    FileSystemCalls calls = RealFileSystemCalls();
    // Counts the call and passes it on, so the save runs as usual.
    calls.Fsync = [](int fd) {
        ++fsyncs;
        return RealFileSystemCalls().Fsync(fd);
    };
    calls.Rename = [](const char* from, const char* to) {
        ++renames;
        return RealFileSystemCalls().Rename(from, to);
    };
    const ScopedFileSystemCalls scoped(calls);
    IniFile ini(path);
    SaveConfigFile(ini, DefaultPageValues());
    // One sync is for the file and one for its folder, however many keys the save sets.
    EXPECT_EQ(fsyncs, 2);
    // Replacing an existing file goes through Rename, so the counter sees it; a rename for each
    // key or section would raise it above 1.
    EXPECT_EQ(renames, 1);
}

// --- Files too large to be configuration files --------------------------------------------

// A file of size bytes that takes no room on the disk.
void Sparse(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Growing an empty file this way leaves a hole that reads as zero bytes, so even 2 GiB are
    // made at once. O_TRUNC above first drops the data of an earlier file.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The shift is done in off_t, so that 2 * kGiB, which is 2147483648, does not overflow a 32-bit
// int.
constexpr off_t kGiB = off_t{1} << 30;

TEST(ATooLargeFile, IsNeitherReadNorWritten) {
    TempFolder folder;
    const fs::path path = folder / "site.ini";
    Sparse(path, 2 * kGiB);
    IniFile ini(path);
    // The message gives the file name without its folder, and the size as SizeInUnits writes it.
    const std::string message = "site.ini: 2.0 GiB, larger than a configuration file can be; "
                                "not read.";
    try {
        ini.Read();
        FAIL() << "the file was read";
    } catch (const IniFileTooLarge& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    try {
        // A save must refuse too: it keeps what else a file holds, which it cannot do for one it
        // does not read.
        SaveConfigFile(ini, DefaultPageValues());
        FAIL() << "the file was written";
    } catch (const IniFileTooLarge& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(fs::file_size(path), std::uintmax_t(2 * kGiB));
    EXPECT_EQ(folder.Names(), std::set<std::string>{"site.ini"});
}

TEST(ATooLargeFile, BeginsOneByteAboveTheLimit) {
    TempFolder folder;
    const fs::path path = folder / "big.ini";
    Sparse(path, kMaxConfigFileSize);
    // At exactly the limit the file is read in full, and the size of the text shows that nothing
    // was cut off.
    EXPECT_EQ(IniFile(path).Read().Text().size(), kMaxConfigFileSize);
    Sparse(path, kMaxConfigFileSize + 1);
    EXPECT_THROW(IniFile(path).Read(), IniFileTooLarge);
}

TEST(SizeInUnits, TakesTheLargestUnitWithOneDecimal) {
    // 1048575 bytes are 1023.999 KiB, which would round to 1024.0 KiB, so the next unit is taken
    // and gives 1.0 MiB. GiB is the last unit: 8 shifted by 40 bits stays 8192.0 GiB.
    const std::pair<std::uintmax_t, std::string> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1024 * 1024 - 1, "1.0 MiB"},
        {1024 * 1024 + 1, "1.0 MiB"},
        {std::uintmax_t(kGiB), "1.0 GiB"},
        {std::uintmax_t(8) << 40, "8192.0 GiB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(SizeInUnits(bytes), text) << bytes;
}

} // namespace
} // namespace korva
