#pragma once
// The operations on one module, each run on a thread of its own with a session of its own:
// connect, transfer, check, write the outputs, and say how it ended.

#include "cli/module_result.h"
#include "cli/reporter.h"
#include "config/config_image.h"
#include "config/page_values.h"
#include "link/device_list.h"
#include "link/page_transfers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korva::cli {

struct ReadRequest {
    std::string IniPath;   // "-": standard output; "{serial}" stands for the module's serial
    std::string ImagePath; // empty: no raw image
};

struct WriteRequest {
    ImageBytes Image{};
    bool Verify = true;
    std::string BackupPath; // empty: no backup; the raw image goes beside it
};

struct VerifyRequest {
    PageValues FileValues;
};

struct FirmwareRequest {
    std::vector<std::uint8_t> Bytes;
};

struct Operation {
    std::variant<ReadRequest, WriteRequest, VerifyRequest, FirmwareRequest> Request;
    // Where a read's configuration file goes when it is standard output.
    std::ostream* StandardOutput = nullptr;
};

// The operation's name in results: "read", "write", "verify", "firmware".
std::string OperationName(const Operation& operation);

ModuleResult RunOperation(FtDriver& driver, const ListedDevice& device, const Operation& operation,
                          Reporter& reporter, TransferOptions options);

} // namespace korva::cli
