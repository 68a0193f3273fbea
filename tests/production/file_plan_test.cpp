// A module's file names: "{serial}" and "{time}" filled in, and for a station plug-in's backup,
// when the name that "{time}" gives is taken on disk or by a plug-in in flight, a copy number
// before the extension, the same for the backup and its image.

#include "production/file_plan.h"
#include "production/output_files.h"
#include "tests/configfile/temp_folder.h"

#include <gtest/gtest.h>

namespace korva::test {
namespace {

using korva::FileUse;
using korva::NamedFile;

constexpr char kTime[] = "20261215T163000Z";

struct CopyCase {
    std::string Name;
    std::vector<std::string> Existing; // files in the folder
    std::set<std::string> Taken;       // names, in the folder, of plug-ins in flight
    int Copy;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.Name;
}

class Copies : public testing::TestWithParam<CopyCase> {
protected:
    std::string In(const std::string& name) const { return (folder / name).string(); }

    TempFolder folder;
};

TEST_P(Copies, TheFirstFreeNumberNamesTheBackupAndItsImage) {
    for (const std::string& name : GetParam().Existing)
        WriteBytes(folder / name, "kept");
    std::set<std::string> taken;
    for (const std::string& name : GetParam().Taken)
        taken.insert(In(name));
    const std::string backup = In("old-{serial}-{time}.ini");
    const std::vector<NamedFile> files = {
        {"the file to write", In("site.ini"), FileUse::Read},
        {"--backup", backup, FileUse::Created},
        {"its image", korva::ImageBeside(backup), FileUse::Created}};
    const ListedDevice device{0, "1-1", "KV1", "KORVA", true, false};

    const korva::NameStamp stamp = korva::FreeStamp(files, device, kTime, taken);
    EXPECT_EQ(stamp.Copy, GetParam().Copy);
    const std::string stem =
        std::string("old-KV1-") + kTime + (stamp.Copy > 1 ? "-" + std::to_string(stamp.Copy) : "");
    const std::vector<NamedFile> plan = korva::PlanFiles(files, {device}, stamp);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[1].Name, In(stem + ".ini"));
    EXPECT_EQ(plan[2].Name, In(stem + ".bin"));
    EXPECT_EQ(korva::PlanProblem(plan), "");
}

const std::string kFirst = std::string("old-KV1-") + kTime;

INSTANTIATE_TEST_SUITE_P(
    Names, Copies,
    testing::Values(CopyCase{"Free", {}, {}, 1}, CopyCase{"BackupExists", {kFirst + ".ini"}, {}, 2},
                    CopyCase{"OnlyItsImageExists", {kFirst + ".bin"}, {}, 2},
                    CopyCase{"TwoExist", {kFirst + ".ini", kFirst + "-2.bin"}, {}, 3},
                    CopyCase{"TakenInFlight", {}, {kFirst + ".ini"}, 2},
                    CopyCase{"OneExistsTheNextIsTaken", {kFirst + ".ini"}, {kFirst + "-2.ini"}, 3},
                    CopyCase{"AGapIsUsed", {kFirst + ".ini", kFirst + "-3.ini"}, {}, 2}),
    [](const testing::TestParamInfo<CopyCase>& info) { return info.param.Name; });

struct NameCase {
    std::string Pattern;
    std::string Serial;
    int Copy;
    std::string Name;
};

TEST(ForModule, FillsEachFieldWhereverItStands) {
    const NameCase cases[] = {
        {"{serial}/{serial}.ini", "KV000001", 1, "KV000001/KV000001.ini"},
        // A chip without a serial number, and a short one: the field's length is no guide.
        {"{serial}/{serial}.ini", "", 1, "pos2/pos2.ini"},
        {"{serial}-{serial}.ini", "A", 1, "A-A.ini"},
        {"{serial}.ini", "a/b c", 1, "a_b_c.ini"},
        {"{serial}.ini", "..", 1, "__.ini"},
        // A serial holding a dot never takes the place of the extension.
        {"old-{serial}", "FT.1234", 1, "old-FT.1234"},
        {"old-{serial}", "FT.1234", 2, "old-FT.1234-2"},
        {"old-{serial}-{time}.ini", "FT.1234", 3, std::string("old-FT.1234-") + kTime + "-3.ini"},
        {"x.{serial}", "KV1", 2, "x.KV1-2"},
    };
    for (const NameCase& c : cases) {
        const ListedDevice device{2, "1-3", c.Serial, "KORVA", true, false};
        EXPECT_EQ(ForModule(c.Pattern, device, {kTime, c.Copy}), c.Name)
            << c.Pattern << " with " << c.Serial;
    }
}

} // namespace
} // namespace korva::test
