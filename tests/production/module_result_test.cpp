// Each status, operation and phase has its spelling: a token of its own for JSON and the log,
// words for a person, and for a status the exit status korva-cli ends with.

#include "production/module_result.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korva::test {
namespace {

// Walks the numeric values from 0 to last, so it relies on the enum being numbered without gaps
// and on the caller naming its highest value. An empty token passes the spelling check, because
// find_first_not_of finds nothing in it; Phase has one such token.
template <class Enum> std::set<std::string> Tokens(Enum last) {
    std::set<std::string> tokens;
    for (int value = 0; value <= static_cast<int>(last); ++value) {
        const std::string token(Token(static_cast<Enum>(value)));
        EXPECT_TRUE(tokens.insert(token).second) << "twice: " << token;
        EXPECT_EQ(token.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos)
            << token;
    }
    return tokens;
}

TEST(Spelling, EveryValueHasATokenOfItsOwn) {
    // Twelve tokens for the values 0 to 11: a repeated token would shrink the set, and a status
    // placed before Interrupted changes the number.
    EXPECT_EQ(Tokens(Status::Interrupted).size(), 12u);
    EXPECT_EQ(Tokens(Operation::Firmware),
              (std::set<std::string>{"read", "write", "verify", "firmware"}));
    EXPECT_EQ(Tokens(Phase::Firmware),
              (std::set<std::string>{"", "backup", "write", "verify", "read", "firmware"}));
}

TEST(Spelling, OnlyOkSucceedsAndAnInterruptEndsAs130) {
    for (int value = 0; value <= static_cast<int>(Status::Interrupted); ++value) {
        const auto status = static_cast<Status>(value);
        // Interrupted has an exit status apart from the other failures, so a script can tell a
        // stopped run from a failed one.
        const int expected = status == Status::Ok            ? kExitOk
                             : status == Status::Interrupted ? kExitInterrupted
                                                             : kExitFailure;
        EXPECT_EQ(ExitCode(status), expected) << Token(status);
    }
}

TEST(Spelling, PhasesSayTheirTransferInWords) {
    EXPECT_EQ(Words(Phase::Backup), "the backup read");
    EXPECT_EQ(Words(Phase::Verify), "the read-back");
    EXPECT_EQ(Words(Phase::Firmware), "the upload");
}

// Where a failed write stopped says what it left on the module.
TEST(WhereItStopped, SaysWhatTheModuleWasLeftWith) {
    struct Case {
        Operation Op;
        Phase At;
        std::uint32_t Pages;
        std::string Said;
    };
    // For a write, the phase and the page count together choose the ending: 0 pages in the write
    // phase means not written, 12 means partly written. A read changes nothing on the module, so
    // its text ends after the count.
    const Case cases[] = {
        {Operation::Write, Phase::Backup, 5,
         " during the backup read after 5 of 32 pages; the "
         "module was not written"},
        {Operation::Write, Phase::Write, 0,
         " during the write after 0 of 32 pages; the module "
         "was not written"},
        {Operation::Write, Phase::Write, 12,
         " during the write after 12 of 32 pages; the "
         "module is partly written"},
        {Operation::Write, Phase::Verify, 3,
         " during the read-back after 3 of 32 pages; the "
         "module was written but not verified"},
        {Operation::Read, Phase::Read, 7, " during the read after 7 of 32 pages"},
    };
    for (const Case& c : cases) {
        ModuleResult result;
        result.Operation = c.Op;
        result.Phase = c.At;
        result.Pages = c.Pages;
        // The total stays at 32 because the expected texts spell it out.
        result.PagesTotal = 32;
        EXPECT_EQ(WhereItStopped(result), c.Said);
    }
}

} // namespace
} // namespace korva::test
