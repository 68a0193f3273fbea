#pragma once
// What a command does on one module, run on a thread of its own with a session of its own:
// connect, transfer, check, write the outputs, and say how it ended.

#include "config/config_image.h"
#include "config/page_values.h"
#include "link/device_list.h"
#include "link/page_transfers.h"
#include "production/file_plan.h"
#include "production/module_result.h"
#include "production/operation_events.h"
#include "production/stop_request.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korva {

class ModuleLink;

// One connected module's work: the transfers through link, the outcome into result.
struct ModuleTask {
    ModuleLink& Link;
    OperationEvents& Events;
    ModuleResult& Result;
    // The module's files, their names filled in once by the plan that checked them.
    const std::vector<NamedFile>& Files;

    // The transfer about to begin, as results and progress name it.
    void Enter(korva::Phase phase);
    // A transfer's end into the result; true when it completed.
    bool Take(const TransferEnd& end);
    void Fail(Status status, std::string message);
};

class ModuleOperation {
public:
    virtual ~ModuleOperation() = default;
    virtual korva::Operation Does() const = 0;
    virtual void Run(ModuleTask& task) const = 0;
};

using OperationPtr = std::shared_ptr<const ModuleOperation>;

// The files each takes from the module's plan: a read its FileKind::Configuration ("-" for
// standard output) and FileKind::Image (none: no raw image); a write its FileKind::Backup and
// FileKind::BackupImage (none: no backup).
OperationPtr ReadOperation();
OperationPtr WriteOperation(const ImageBytes& image, bool verify);
OperationPtr VerifyOperation(PageValues fileValues);
OperationPtr FirmwareOperation(std::vector<std::uint8_t> bytes);

// Connects to device and runs operation with the module's planned files. A device that is busy
// or refuses permission is tried again for up to openPatience (see ModuleLink::Connect); a stop
// request ends the transfer after its frame in flight.
ModuleResult RunOperation(FtDriver& driver, const ListedDevice& device,
                          const ModuleOperation& operation, const std::vector<NamedFile>& files,
                          OperationEvents& events, TransferOptions options, const StopRequest& stop,
                          std::chrono::milliseconds openPatience = {});

} // namespace korva
