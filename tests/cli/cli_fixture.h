#pragma once
// korva-cli run as a function against emulated modules without wire delay, with its output
// captured and its files in a fresh folder.

#include "cli/run_cli.h"
#include "config/config_image.h"
#include "config/page_values.h"
#include "sim/emulated_driver.h"
#include "tests/configfile/temp_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korva::test {

struct CliRun {
    int Status = -1;
    std::string Out;
    std::string Err;

    // Out's lines as JSON records; a line that is no JSON fails the test.
    std::vector<nlohmann::json> Records() const;
    // The result records only.
    std::vector<nlohmann::json> Results() const;
};

class CliTest : public testing::Test {
protected:
    explicit CliTest(int modules = 1);
    // These devices, each module holding the sample configuration.
    explicit CliTest(const std::vector<sim::EmulatedDevice>& devices);

    // An argument "@name" stands for the file name in the test's folder.
    CliRun Run(std::vector<std::string> args);
    std::string File(const std::string& name) const { return (folder / name).string(); }
    // Saves values as the window's Save to file does.
    std::string SaveValues(const std::string& name, const PageValues& values) const;

    TempFolder folder;
    sim::EmulatedDriver driver;
    cli::CliSettings settings;
};

// The sample configuration the demo preloads, as page values.
PageValues SampleValues();
// The image the encoder makes of values.
ImageBytes Encoded(const PageValues& values);
// Other values than the sample, which encode without error.
PageValues OtherValues();

} // namespace korva::test
