/*
 * Runs the command line program inside the test process against an emulated driver and gives back
 * its status and both outputs. The constructor sets up the modules and short timings, Run makes
 * one call, and the JSON records are then taken from the captured output. The value helpers supply
 * page values and images to compare with.
 */
#include "tests/cli/cli_fixture.h"

#include "cli/interrupt.h"
#include "config/decoder.h"
#include "config/encoder.h"
#include "configfile/config_file.h"
#include "sim/sample_configuration.h"

#include <sstream>

namespace korva::test {

std::vector<nlohmann::json> CliRun::Records() const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(Out);
    for (std::string line; std::getline(lines, line);) {
        // With exceptions switched off, a bad line comes back as a discarded value, so the test
        // reports the line's text instead of stopping there.
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(record.is_discarded()) << line;
        records.push_back(record);
    }
    return records;
}

std::vector<nlohmann::json> CliRun::Results() const {
    std::vector<nlohmann::json> results;
    for (const nlohmann::json& record : Records())
        if (record.value("event", "") == "result")
            results.push_back(record);
    return results;
}

CliTest::CliTest(int modules)
    : CliTest([modules] {
          std::vector<sim::EmulatedDevice> devices;
          for (int i = 0; i < modules; ++i)
              devices.push_back(sim::NumberedDevice("KORVA", i));
          return devices;
      }()) {}

CliTest::CliTest(const std::vector<sim::EmulatedDevice>& devices)
    : driver(std::span(devices), sim::LineTiming::Immediate) {
    cli::ClearInterrupt();
    settings.DemoAtWirePace = false;
    settings.Transfer.AnswerTimeout = std::chrono::milliseconds(200);
    // A device's place in the vector is also its number in the driver, so the index must not be
    // shifted when devices are skipped.
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].Description == "KORVA")
            driver.SetEeprom(static_cast<int>(i), sim::SampleConfiguration());
}

CliRun CliTest::Run(std::vector<std::string> args) {
    // "@a.ini" becomes the path that File gives for "a.ini"; args is a copy, so the caller's list
    // stays unchanged.
    for (std::string& arg : args)
        if (arg.starts_with('@'))
            arg = File(arg.substr(1));
    std::ostringstream out, err;
    CliRun run;
    run.Status = cli::RunCli(args, driver, out, err, settings);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

std::string CliTest::SaveValues(const std::string& name, const PageValues& values) const {
    IniFile file(folder / name);
    SaveConfigFile(file, values);
    return File(name);
}

PageValues SampleValues() {
    PageValues values;
    DecodeConfigImage(sim::SampleConfiguration(), values);
    return values;
}

ImageBytes Encoded(const PageValues& values) {
    ImageBytes image{};
    // A failed encoding marks the test as failed, yet the image is still returned, since
    // EXPECT_TRUE does not leave the function.
    const EncodeResult result = EncodeConfigImage(values, image);
    EXPECT_TRUE(result.Ok()) << result.Message;
    return image;
}

PageValues OtherValues() {
    PageValues values = SampleValues();
    values.Pin = "9876";
    values.Inputs[5].AlarmSms = "cellar flooded";
    values.Outputs[1].MaxTime = "42";
    return values;
}

} // namespace korva::test
