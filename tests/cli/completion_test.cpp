// The bash completion script against korva-cli's own command line (CLI11's definitions of the
// common options and of each command in the table): every option is offered where it applies,
// and after an option that takes a value no command or option is offered: files for an option
// that names a file (a role in the command's file plan), nothing for the others.

#include "cli/commands.h"
#include "cli/run_cli.h"
#include "tests/configfile/temp_folder.h"

#include <CLI/CLI.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korva::test {
namespace {

using Words = std::set<std::string>;

struct Option {
    std::vector<std::string> Names; // "-o", "--output"
    bool TakesValue;
};

std::vector<Option> OptionsOf(const CLI::App& app) {
    std::vector<Option> options;
    for (const CLI::Option* option : app.get_options()) {
        if (!option->nonpositional())
            continue;
        Option named{{}, option->get_expected_min() > 0};
        for (const std::string& name : option->get_snames())
            named.Names.push_back("-" + name);
        for (const std::string& name : option->get_lnames())
            named.Names.push_back("--" + name);
        options.push_back(std::move(named));
    }
    return options;
}

// The options whose values are files: the roles of every command's file plan, each file named.
Words FileOptions() {
    cli::Arguments every;
    for (std::string* name : {&every.File, &every.Output, &every.Image, &every.Backup, &every.Log})
        *name = "name";
    Words roles;
    for (const cli::Subcommand& command : cli::Subcommands())
        for (const korva::NamedFile& file : cli::RunFiles(command, every))
            roles.insert(file.Role);
    return roles;
}

// What the completion function offers for words, the last being the one completed, run by bash
// in folder; the script is sourced as bash-completion would.
Words Offered(const std::filesystem::path& folder, std::vector<std::string> words) {
    static const char kRun[] =
        R"(cd "$1" && source "$2" && shift 2 && COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) &&
           registered=$(complete -p korva-cli) && function=${registered##*-F } && function=${function%% *} &&
           "$function" korva-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" &&
           printf '%s\n' "${COMPREPLY[@]}")";
    std::vector<std::string> args = {"bash", "--norc", "--noprofile",   "-c",
                                     kRun,   "bash",   folder.string(), KORVA_COMPLETION};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bash ended with " << status;
    Words offered;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        if (end > start)
            offered.insert(text.substr(start, end - start));
    return offered;
}

class Completion : public testing::Test {
protected:
    Completion() {
        cli::DefineCommandLine(app, arguments);
        WriteBytes(folder / "site.ini", "");
    }

    // The options before the command (none) or after it: the command's and, passed through to
    // korva-cli, the common ones.
    std::vector<Option> OptionsAt(const std::string& command) const {
        std::vector<Option> options = OptionsOf(app);
        if (!command.empty())
            std::ranges::move(OptionsOf(*app.get_subcommand(command)), std::back_inserter(options));
        return options;
    }
    static Words Names(const std::vector<Option>& options) {
        Words names;
        for (const Option& option : options)
            names.insert(option.Names.begin(), option.Names.end());
        return names;
    }
    // korva-cli, then the command when there is one, then words.
    Words OfferedAt(const std::string& command, std::vector<std::string> words) const {
        if (!command.empty())
            words.insert(words.begin(), command);
        words.insert(words.begin(), "korva-cli");
        return Offered(folder.path(), words);
    }

    CLI::App app;
    cli::Arguments arguments;
    TempFolder folder;
    const Words commands = [] {
        Words names;
        for (const cli::Subcommand& command : cli::Subcommands())
            names.emplace(command.Name);
        return names;
    }();
    // Before any command, then after each.
    const std::vector<std::string> places = [this] {
        std::vector<std::string> names = {""};
        names.insert(names.end(), commands.begin(), commands.end());
        return names;
    }();
};

TEST_F(Completion, OffersEveryOptionWhereItAppliesAndTheCommandsBeforeOne) {
    ASSERT_GE(OptionsOf(app).size(), 10u) << "the command line is not defined";
    for (const std::string& place : places) {
        SCOPED_TRACE("after korva-cli " + place);
        EXPECT_EQ(OfferedAt(place, {"-"}), Names(OptionsAt(place)));
        const Words offered = OfferedAt(place, {""});
        for (const std::string& command : commands)
            EXPECT_EQ(offered.contains(command), place.empty()) << command;
    }
}

TEST_F(Completion, AnOptionsValueIsAFileOrNothingNeverACommandOrOption) {
    const Words files = FileOptions();
    ASSERT_TRUE(files.contains("--backup") && files.contains("-o")) << "no file roles found";
    for (const std::string& place : places)
        for (const Option& option : OptionsAt(place)) {
            if (!option.TakesValue)
                continue;
            const bool file = std::ranges::any_of(
                option.Names, [&](const std::string& name) { return files.contains(name); });
            const Words expected = file ? Words{"site.ini"} : Words{};
            for (const std::string& name : option.Names) {
                SCOPED_TRACE("after korva-cli " + place + " " + name);
                EXPECT_EQ(OfferedAt(place, {name, ""}), expected);
                // bash splits "--log=" into "--log" and "=".
                if (name.starts_with("--")) {
                    EXPECT_EQ(OfferedAt(place, {name, "="}), expected);
                    EXPECT_EQ(OfferedAt(place, {name, "=", "s"}), expected);
                }
            }
        }
}

// A value that reads like a command is the option's: no command is chosen by it.
TEST_F(Completion, AValueThatNamesACommandIsNoCommand) {
    const Words common = Names(OptionsAt(""));
    for (const Option& option : OptionsAt(""))
        if (option.TakesValue) {
            const std::string& name = option.Names.back();
            SCOPED_TRACE(name);
            EXPECT_EQ(OfferedAt("", {name, "station", "-"}), common);
            EXPECT_EQ(OfferedAt("", {name, "=", "station", "-"}), common);
            EXPECT_TRUE(OfferedAt("", {name, "station", ""}).contains("station"));
            EXPECT_EQ(OfferedAt("", {name, "x", "station", "-"}), Names(OptionsAt("station")));
        }
}

} // namespace
} // namespace korva::test
