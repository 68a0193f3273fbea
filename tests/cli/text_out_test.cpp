// Text from outside on its way out: every byte in the serial number, the tag and the module's
// texts reaches JSON as its Latin-1 character and a terminal with its controls escaped, and the
// log keeps its records whole.

#include "tests/cli/cli_fixture.h"

#include "sim/sample_configuration.h"

#include <sstream>

namespace korva::test {
namespace {

// Independent of the code under test: each byte as the Unicode character of its value.
std::string AsLatin1(const std::string& bytes) {
    std::string utf8;
    for (const unsigned char byte : bytes) {
        if (byte < 0x80) {
            utf8 += static_cast<char>(byte);
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

// The bytes from first on, count of them, none of them zero where zero ends a text.
std::string ByteRun(int first, int count, bool withZero) {
    std::string bytes;
    for (int byte = first; byte < first + count && byte < 256; ++byte)
        if (byte != 0 || withZero)
            bytes += static_cast<char>(byte);
    return bytes;
}

constexpr int kChunk = 15;              // an FTDI serial number holds 15 characters
constexpr std::size_t kAlarmText = 123; // input 1's alarm text in the image

// The module's input 1 alarm text.
void SetAlarmText(sim::EmulatedDriver& driver, const std::string& text) {
    ImageBytes image = sim::SampleConfiguration();
    std::ranges::fill_n(image.begin() + kAlarmText, kSmsSlot, 0);
    std::ranges::copy(text, image.begin() + kAlarmText);
    SealImage(image);
    driver.SetEeprom(0, image);
}

class Chunk : public CliTest, public testing::WithParamInterface<int> {
protected:
    Chunk()
        : CliTest({sim::EmulatedDevice{"KORVA", ByteRun(GetParam(), kChunk, false), "1-1"}}),
          text(ByteRun(GetParam(), kChunk, false)), tag(ByteRun(GetParam(), kChunk, true)) {
        SetAlarmText(driver, text);
        SaveValues("file.ini", SampleValues());
    }

    const std::string text; // in the serial and the module's alarm text
    const std::string tag;
};

bool HasControls(const std::string& shown) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        const bool c1 =
            byte == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1)
            return true;
    }
    return false;
}

TEST_P(Chunk, ReachesJsonAsLatin1) {
    const CliRun run =
        CliTest::Run({"verify", "--json", "--tag", tag, "--log", "@log", "@file.ini"});
    ASSERT_EQ(run.Status, 1) << run.Err;
    const std::string expected = AsLatin1(text);
    bool named = false;
    for (const nlohmann::json& record : run.Records()) {
        EXPECT_EQ(record["serial"], expected);
        if (record["event"] == "difference" && record["key"] == "AlarmSMS") {
            EXPECT_EQ(record["module"], expected);
            named = true;
        }
    }
    EXPECT_TRUE(named) << run.Out;
    const nlohmann::json logged = nlohmann::json::parse(ReadBytes(folder / "log"));
    EXPECT_EQ(logged["tag"], AsLatin1(tag));
    EXPECT_EQ(logged["serial"], expected);
}

TEST_P(Chunk, ReachesATerminalWithItsControlsEscaped) {
    const CliRun run = CliTest::Run({"verify", "--tag", tag, "@file.ini"});
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_FALSE(HasControls(run.Out)) << run.Out;
    EXPECT_FALSE(HasControls(run.Err)) << run.Err;
    EXPECT_NE(run.Out.find("[INPUT1] AlarmSMS: file "), std::string::npos) << run.Out;
}

INSTANTIATE_TEST_SUITE_P(EveryByte, Chunk, testing::Range(0, 256, kChunk));

class Output : public CliTest {};

TEST_F(Output, ARecordAfterACutOffOneStartsOnALineOfItsOwn) {
    WriteBytes(folder / "log", "{\"cut\":");
    ASSERT_EQ(CliTest::Run({"--log", "@log", "verify", SaveValues("f.ini", SampleValues())}).Status,
              0);
    std::istringstream lines(ReadBytes(folder / "log"));
    std::string cut, record, rest;
    std::getline(lines, cut);
    std::getline(lines, record);
    EXPECT_EQ(cut, "{\"cut\":");
    EXPECT_EQ(nlohmann::json::parse(record)["status"], "ok");
    EXPECT_FALSE(std::getline(lines, rest));
}

TEST_F(Output, ATerminalSeesControlsAsEscapes) {
    SetAlarmText(driver, "a\x1b]0;x\x07\rok");
    const CliRun run = CliTest::Run({"verify", SaveValues("f.ini", SampleValues())});
    EXPECT_NE(run.Out.find("module 'a\\x1b]0;x\\x07\\rok'"), std::string::npos) << run.Out;
}

} // namespace
} // namespace korva::test
