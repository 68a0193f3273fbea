// Start waits for a bench, a configuration file without problems and, with backups on, a
// folder for them; each reason is said, the file's problems as the check found them.

#include "station/start_readiness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using korva::station::BenchSettings;
using korva::station::ConfigurationCheck;
using korva::station::ReasonsNotToStart;

const ConfigurationCheck kGood{"ab12", {}};
const ConfigurationCheck kBad{
    "ab12", {"site.ini: [SIM] Pin: missing", "site.ini: [INPUT3] AlarmSMS: too long"}};

BenchSettings WithFile(bool backup = false, std::string folder = "") {
    BenchSettings settings;
    settings.Configuration = "site.ini";
    settings.Backup = backup;
    settings.BackupFolder = std::move(folder);
    return settings;
}

TEST(StartReadiness, ReadyOnlyWithBenchGoodFileAndBackupFolder) {
    EXPECT_TRUE(ReasonsNotToStart(WithFile(), kGood, true).empty());
    EXPECT_TRUE(ReasonsNotToStart(WithFile(true, "/backups"), kGood, true).empty());
}

TEST(StartReadiness, EachMissingPieceIsSaid) {
    const std::vector<std::string> noFile = ReasonsNotToStart(BenchSettings{}, std::nullopt, true);
    ASSERT_EQ(noFile.size(), 1u);
    EXPECT_EQ(noFile[0], "No configuration file: choose one with Open.");

    EXPECT_EQ(ReasonsNotToStart(WithFile(), kBad, true), kBad.Problems);

    const auto noFolder = ReasonsNotToStart(WithFile(true), kGood, true);
    ASSERT_EQ(noFolder.size(), 1u);
    EXPECT_EQ(noFolder[0], "Backups are on, but no folder is chosen for them.");

    // Without a bench the file cannot have been checked; the lack of the bench is said first.
    const auto noBench = ReasonsNotToStart(WithFile(true), std::nullopt, false);
    ASSERT_EQ(noBench.size(), 2u);
    EXPECT_EQ(noBench[0], "No bench is connected to this window: nothing can be written.");
    EXPECT_EQ(noBench[1], noFolder[0]);
}

} // namespace
