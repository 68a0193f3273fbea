#pragma once
// What a command does on one module, run on a thread of its own with a session of its own:
// connect, transfer, check, write the outputs, and say how it ended.

#include "cli/file_plan.h"
#include "cli/module_result.h"
#include "cli/reporter.h"
#include "config/config_image.h"
#include "config/page_values.h"
#include "link/device_list.h"
#include "link/page_transfers.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace korva::cli {

class ModuleLink;

// One connected module's work: the transfers through link, the outcome into result.
struct ModuleTask {
    ModuleLink& Link;
    const ListedDevice& Device;
    Reporter& Report;
    ModuleResult& Result;
    const NameStamp& Stamp;

    // pattern with this module's serial and the run's time filled in.
    std::string NameFor(const std::string& pattern) const;

    // The transfer about to begin, as results and progress name it.
    void Enter(std::string phase);
    // A transfer's end into the result; true when it completed.
    bool Take(const TransferEnd& end);
    void Fail(Status status, std::string message);
};

class ModuleOperation {
public:
    virtual ~ModuleOperation() = default;
    virtual void Run(ModuleTask& task) const = 0;
};

using OperationPtr = std::shared_ptr<const ModuleOperation>;

// iniPath "-" is standard output; "{serial}" in either name stands for the module's serial.
// An empty imagePath writes no raw image.
OperationPtr ReadOperation(std::string iniPath, std::string imagePath);
// An empty backupPath takes no backup; its raw image goes beside it.
OperationPtr WriteOperation(const ImageBytes& image, bool verify, std::string backupPath);
OperationPtr VerifyOperation(PageValues fileValues);
OperationPtr FirmwareOperation(std::vector<std::uint8_t> bytes);

// Connects to device and runs operation; the result is named by the command, stamp fills in
// the names of its files. A device that is busy or refuses permission is tried again for up
// to openPatience (see ModuleLink::Connect).
ModuleResult RunOperation(FtDriver& driver, const ListedDevice& device, const std::string& command,
                          const ModuleOperation& operation, Reporter& reporter,
                          TransferOptions options, const NameStamp& stamp,
                          std::chrono::milliseconds openPatience = {});

} // namespace korva::cli
