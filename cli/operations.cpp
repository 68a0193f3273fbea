/*
 * Carries one operation through on one module: RunOperation() connects, then visits the request
 * with a Runner, whose overload for that request does the transfers, checks and file writes. What
 * happens is gathered in a single ModuleResult, which the steps overwrite as they go, so its code
 * and page counts tell of the last step that reported. Each step runs only if the one before it
 * allows it, and a failure ends the operation with the result as it then stands. Nothing is
 * retried here.
 */
#include "cli/operations.h"

#include "cli/module_link.h"
#include "cli/output_files.h"
#include "cli/sha256.h"
#include "config/decoder.h"
#include "config/field_compare.h"

#include <chrono>
#include <ostream>

namespace korva::cli {
namespace {

// No default case, so a compiler can point out a connect result without a status. A value outside
// the enum counts as OpenFailed, never as Ok.
Status StatusOfConnect(ConnectResult result) {
    switch (result) {
    case ConnectResult::Connected:
        return Status::Ok;
    case ConnectResult::NotFound:
        return Status::NotFound;
    case ConnectResult::Busy:
        return Status::Busy;
    case ConnectResult::PermissionDenied:
        return Status::PermissionDenied;
    case ConnectResult::OpenFailed:
        return Status::OpenFailed;
    }
    return Status::OpenFailed;
}

// A stopped transfer becomes Interrupted, which has an exit status of its own, while the other
// endings that are not Completed are failures.
Status StatusOfEnd(const TransferEnd& end) {
    switch (end.Outcome) {
    case TransferOutcome::Completed:
        return Status::Ok;
    case TransferOutcome::Stopped:
        return Status::Interrupted;
    case TransferOutcome::ImageChecksumFailed:
        return Status::ImageChecksumFailed;
    case TransferOutcome::SendFailed:
        return Status::SendFailed;
    case TransferOutcome::ConnectionLost:
        return Status::ConnectionLost;
    case TransferOutcome::NoAnswer:
        return Status::NoAnswer;
    }
    return Status::SendFailed;
}

// A transfer's end into the result; true when it completed.
bool Take(const TransferEnd& end, ModuleResult& result) {
    // The counts are taken whatever the outcome, so a transfer that failed after 3 of 8 pages is
    // reported as 3 of 8.
    result.Pages = end.PagesDone;
    result.PagesTotal = end.PagesTotal;
    result.Code = StatusOfEnd(end);
    return result.Code == Status::Ok;
}

// "[SIM] Pin".
std::string KeyName(const Field& field) {
    return "[" + field.Section + "] " + field.Key;
}

// Keys A and B of section S give "[S] A, [S] B"; an empty list gives an empty text. The pointers
// must not be null.
std::string KeyNames(const std::vector<const Field*>& fields) {
    std::string keys;
    for (const Field* field : fields)
        keys += (keys.empty() ? "" : ", ") + KeyName(*field);
    return keys;
}

// Holds references only, so it must not outlive the call that builds it. The overloads share
// result_, and link_ keeps just the image of the latest read.
class Runner {
public:
    Runner(const Operation& operation, const ListedDevice& device, ModuleLink& link,
           Reporter& reporter, ModuleResult& result)
        : operation_(operation), device_(device), link_(link), reporter_(reporter),
          result_(result) {}

    void operator()(const ReadRequest& request) {
        const TransferEnd end = link_.Read();
        const bool read = Take(end, result_);
        if (!read && end.Outcome != TransferOutcome::ImageChecksumFailed)
            return;
        // A damaged image is still the module's only copy: it is kept when asked for, but no
        // configuration file is made of it.
        const ImageBytes& image = link_.LastImage();
        result_.Sha256 = Sha256Hex(image);
        // The raw image goes first, so it is kept even if no configuration file can be made of it.
        // A failure to write it replaces the checksum status with OutputFailed.
        if (!request.ImagePath.empty() &&
            !WriteImageFile(ForModule(request.ImagePath, device_), image))
            return Fail(Status::OutputFailed, "cannot write " + request.ImagePath);
        // The image checksum failed: the result keeps that status, with the hash of the image as
        // it was read.
        if (!read)
            return;
        const std::optional<std::string> text = ConfigFileTextOf(image);
        if (!text)
            return Fail(Status::OutputFailed, "the image holds a value the file cannot keep");
        // StandardOutput is dereferenced without a test, so it must be set whenever the path is
        // "-".
        if (request.IniPath == "-")
            *operation_.StandardOutput << *text << std::flush;
        else if (!WriteOutputFile(ForModule(request.IniPath, device_), *text))
            Fail(Status::OutputFailed, "cannot write " + request.IniPath);
    }

    void operator()(const WriteRequest& request) {
        // The backup comes before the write, which destroys what it saves. If it fails the module
        // is left unwritten, and the result has no hash, since that is set only afterwards.
        if (!request.BackupPath.empty() && !Backup(ForModule(request.BackupPath, device_)))
            return;
        result_.Sha256 = Sha256Hex(request.Image);
        if (!Take(link_.Write(request.Image), result_) || !request.Verify)
            return;
        const TransferEnd readBack = link_.Read();
        // A read-back that failed is the result; but a page stored wrong also breaks the image
        // checksum, and that is a mismatch to name.
        if (readBack.Outcome != TransferOutcome::Completed &&
            readBack.Outcome != TransferOutcome::ImageChecksumFailed) {
            Take(readBack, result_);
            return;
        }
        // The read-back's end is not taken into the result on this path, so the page counts stay
        // those of the write. When no field accounts for the difference, the message falls back to
        // the text in Elsewhere.
        const ImageDifferences differences = CompareImages(request.Image, link_.LastImage());
        if (differences.Any())
            Fail(Status::VerifyMismatch,
                 "read-back differs: " + (differences.Fields.empty()
                                              ? differences.Elsewhere
                                              : KeyNames(differences.Fields)));
    }

    void operator()(const VerifyRequest& request) {
        // A bad image checksum ends the operation here too, so fields are compared only for an
        // image that was read whole and intact.
        if (!Take(link_.Read(), result_))
            return;
        result_.Sha256 = Sha256Hex(link_.LastImage());
        PageValues found;
        DecodeConfigImage(link_.LastImage(), found);
        const std::vector<const Field*> fields = DifferingFields(request.FileValues, found);
        for (const Field* field : fields)
            ReportDifference(*field, request.FileValues, found);
        // The differences are reported one by one first; the result then sums them up, turning the
        // Ok of the read into VerifyMismatch.
        if (!fields.empty())
            Fail(Status::VerifyMismatch,
                 std::to_string(fields.size()) + " fields differ: " + KeyNames(fields));
    }

    void operator()(const FirmwareRequest& request) {
        // Hashed before the upload, so a failed one still records which firmware was tried.
        result_.Sha256 = Sha256Hex(request.Bytes);
        Take(link_.Upload(request.Bytes), result_);
    }

private:
    // A secret field is named with neither value: JSON gives both as null.
    void ReportDifference(const Field& field, const PageValues& file, const PageValues& module) {
        // Both values start as null and are filled in only past the test for a secret field, so a
        // secret cannot reach the record or its text.
        nlohmann::json record = {{"event", "difference"}, {"serial", result_.Serial},
                                 {"path", result_.Path},  {"section", field.Section},
                                 {"key", field.Key},      {"file", nullptr},
                                 {"module", nullptr}};
        const std::string where = result_.Serial + ": " + KeyName(field) + ": ";
        if (field.Secret)
            return reporter_.Record(std::move(record), where + "differs (not shown)");
        const std::string fileValue = FieldValueText(field, file);
        const std::string moduleValue = FieldValueText(field, module);
        record["file"] = fileValue;
        record["module"] = moduleValue;
        reporter_.Record(std::move(record),
                         where + "file '" + fileValue + "', module '" + moduleValue + "'");
    }

    // False means the caller must not go on to write; the result then already says why, from the
    // failed read or from Fail().
    bool Backup(const std::string& iniPath) {
        if (!Take(link_.Read(), result_))
            return false;
        const std::optional<std::string> text = ConfigFileTextOf(link_.LastImage());
        // The order matters: the raw image is written before the text is tested, so values that a
        // configuration file cannot hold still leave a full copy of the module's memory on disk.
        if (!WriteImageFile(ImageBeside(iniPath), link_.LastImage()) || !text ||
            !WriteOutputFile(iniPath, *text)) {
            Fail(Status::OutputFailed, "cannot write the backup " + iniPath);
            return false;
        }
        return true;
    }

    // Replaces the code and message but leaves the page counts and the hash, which still describe
    // the transfer that came before.
    void Fail(Status status, std::string message) {
        result_.Code = status;
        result_.Message = std::move(message);
    }

    const Operation& operation_;
    const ListedDevice& device_;
    ModuleLink& link_;
    Reporter& reporter_;
    ModuleResult& result_;
};

} // namespace

std::string OperationName(const Operation& operation) {
    // Indexed by the position of the alternative held in Request, so the names must stay in the
    // order of its alternatives; one added without a name would read past the end.
    static const char* const kNames[] = {"read", "write", "verify", "firmware"};
    return kNames[operation.Request.index()];
}

ModuleResult RunOperation(FtDriver& driver, const ListedDevice& device, const Operation& operation,
                          Reporter& reporter, TransferOptions options) {
    const auto start = std::chrono::steady_clock::now();
    ModuleResult result;
    result.Serial = device.Serial;
    result.Path = device.Path;
    result.Operation = OperationName(operation);
    // The callback refers to result, so result is declared before link and outlives it. Its
    // serial, path and operation are filled in first because progress reports may use them.
    ModuleLink link(driver, options,
                    [&](const Progress& progress) { reporter.Progress(result, progress); });
    // A device listed without a path can only be found again by its position in the list.
    const DeviceChoice choice = device.Path.empty() ? DeviceChoice::AtPosition(device.Position)
                                                    : DeviceChoice::AtPath(device.Path);
    result.Code = StatusOfConnect(link.Connect(choice));
    if (result.Code == Status::PermissionDenied)
        result.Message = kPermissionHint;
    // Without a connection the request is never visited: the result keeps the connect status and
    // zero pages, and still gets its time.
    if (result.Code == Status::Ok)
        std::visit(Runner(operation, device, link, reporter, result), operation.Request);
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace korva::cli
