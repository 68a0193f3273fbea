// The --log file that runs append to at once: korva-cli processes side by side, and the module
// threads of each.

#include "configfile/atomic_file.h"
#include "production/trace_log.h"
#include "tests/configfile/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korva::test {
namespace {

constexpr int kProcesses = 6;
constexpr int kThreads = 6;
constexpr int kRecordsEach = 5;

// Appends an appender's records once start's write end is closed everywhere, so that all
// begin together; false when any could not be appended.
bool Append(const std::string& log, int startFd, int appender) {
    char none = 0;
    static_cast<void>(::read(startFd, &none, 1));
    bool appended = true;
    for (int record = 0; record < kRecordsEach; ++record)
        appended =
            !korva::AppendTrace(log, {{"appender", appender}, {"record", record}}) && appended;
    return appended;
}

// Appenders side by side, each after a record cut off (a killed run): the cut-off record keeps
// its line, every other line is a whole record, and none is empty.
TEST(LogAppendedAtOnce, KeepsOneRecordALineAndNoEmptyLine) {
    constexpr int kRounds = 50;
    TempFolder folder;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string log = (folder / ("log" + std::to_string(round))).string();
        WriteBytes(log, "{\"cut\":");
        int start[2];
        ASSERT_EQ(::pipe2(start, O_CLOEXEC), 0);
        std::vector<pid_t> processes;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(start[1]);
                ::_exit(Append(log, start[0], p) ? 0 : 1);
            }
            processes.push_back(pid);
        }
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back(
                    [&, t] { EXPECT_TRUE(Append(log, start[0], kProcesses + t)); });
            ::close(start[1]);
        }
        ::close(start[0]);
        for (const pid_t pid : processes) {
            int status = -1;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        std::istringstream lines(ReadBytes(log));
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "{\"cut\":");
        int records = 0;
        while (std::getline(lines, line)) {
            ASSERT_FALSE(line.empty()) << "after " << records << " records";
            EXPECT_TRUE(nlohmann::json::accept(line)) << line;
            ++records;
        }
        EXPECT_EQ(records, (kProcesses + kThreads) * kRecordsEach);
    }
}

// A record that cannot go in says why, and leaves no file where it could not be appended.
TEST(ALogNotAppendedTo, SaysWhy) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "folder");
    const std::pair<std::string, std::error_code> cases[] = {
        {"none/log", std::make_error_code(std::errc::no_such_file_or_directory)},
        {"folder", std::make_error_code(std::errc::is_a_directory)},
    };
    for (const auto& [name, error] : cases)
        EXPECT_EQ(korva::AppendTrace((folder / name).string(), {{"record", 1}}), error) << name;
    EXPECT_EQ(korva::AppendTrace("/dev/null", {{"record", 1}}), NotARegularFile());
    EXPECT_FALSE(korva::AppendTrace((folder / "log").string(), {{"record", 1}}));
    EXPECT_EQ(ReadBytes(folder / "log"), "{\"record\":1}\n");
}

} // namespace
} // namespace korva::test
