/*
 * Runs one operation on one connected module and gathers its outcome in a single ModuleResult.
 * RunOperation connects, then passes a ModuleTask to the operation's Run, which enters a phase,
 * transfers through the link, takes the transfer's end and then writes files or compares. The
 * progress callback reads the same result, so a phase must be entered before its transfer starts.
 * Take overwrites the status, so a Fail that is to stand must come after it. Operations hold only
 * their input and run as const, which lets the station share one between its threads.
 */
#include "production/operations.h"

#include "config/decoder.h"
#include "config/field_compare.h"
#include "configfile/atomic_file.h"
#include "link/device_findings.h"
#include "production/module_link.h"
#include "production/output_files.h"
#include "production/sha256.h"
#include "production/text_out.h"

#include <chrono>
#include <string_view>

namespace korva {
namespace {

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
    // Reached only by a value outside the cases above; it counts as a failure, so no operation
    // runs on it.
    return Status::OpenFailed;
}

// Only Completed becomes Ok. A stop request ends up as Interrupted, which has an exit status of
// its own.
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

// "[SIM] Pin".
std::string KeyName(const Field& field) {
    return "[" + field.Section + "] " + field.Key;
}

// Joins the names with ", " in the order given; an empty list gives an empty string.
std::string KeyNames(const std::vector<const Field*>& fields) {
    std::string keys;
    for (const Field* field : fields)
        keys += (keys.empty() ? "" : ", ") + KeyName(*field);
    return keys;
}

// Why no configuration file is made of the module's image: each field it cannot keep, named
// with the module's value.
std::string Unkept(const std::vector<std::string>& fields) {
    std::string message = "the configuration file cannot keep what the module holds";
    for (const std::string& field : fields)
        message += "; " + field;
    return message;
}

// Writes the file, or fails the task with the reason it could not be written ("cannot write
// <what><path>: <reason>").
bool WriteFile(ModuleTask& task, const std::string& path, std::string_view bytes,
               ExistingFile existing = ExistingFile::Replace, const std::string& what = "") {
    // Success leaves task.Result alone, so an ImageChecksumFailed taken earlier survives the
    // saving of the damaged image.
    const WriteResult written = ReplaceFileAtomically(path, bytes, existing);
    if (!written)
        task.Fail(Status::OutputFailed,
                  "cannot write " + what + path + ": " + written.Error.message());
    return bool(written);
}

// Reads the image, saves it raw when a path was planned, then makes the configuration file from
// it. The raw image goes first so that it is already on disk when the configuration file turns out
// impossible.
class Read final : public ModuleOperation {
public:
    Operation Does() const override { return Operation::Read; }

    void Run(ModuleTask& task) const override {
        const std::string iniPath = FileOf(task.Files, FileKind::Configuration);
        const std::string imagePath = FileOf(task.Files, FileKind::Image);
        task.Enter(Phase::Read);
        const TransferEnd end = task.Link.Read();
        // Take is false for a wrong checksum too, so the outcome is checked separately to let that
        // one case go on to the image file.
        const bool read = task.Take(end);
        if (!read && end.Outcome != TransferOutcome::ImageChecksumFailed)
            return;
        // A damaged image is still the module's only copy: it is kept when asked for, but no
        // configuration file is made of it.
        const ImageBytes& image = task.Link.LastImage();
        task.Result.Sha256 = Sha256Hex(image);
        // If this write fails, OutputFailed replaces the status taken from the read, even a
        // checksum failure.
        if (!imagePath.empty() && !WriteFile(task, imagePath, ImageFileBytes(image)))
            return;
        // The result already holds ImageChecksumFailed from Take, so nothing more is set here.
        if (!read)
            return;
        const ConfigFileOfImage file = ConfigFileTextOf(image);
        if (!file.Unkept.empty())
            return task.Fail(Status::OutputFailed,
                             Unkept(file.Unkept) + "; " +
                                 (imagePath.empty()
                                      ? "--image FILE.bin keeps the module's image exactly"
                                      : "the image is kept whole in " + imagePath));
        // For "-" the text goes to the client through Data, and no file of that name is made.
        if (iniPath == "-")
            task.Events.Data(file.Text);
        else
            WriteFile(task, iniPath, file.Text);
    }
};

// Backs up when asked, writes, and with verify_ set judges the read-back. It keeps its own copy of
// the image, so the caller's may go away before Run.
class Write final : public ModuleOperation {
public:
    Write(const ImageBytes& image, bool verify) : image_(image), verify_(verify) {}

    Operation Does() const override { return Operation::Write; }

    void Run(ModuleTask& task) const override {
        // An empty backup name means none was asked for. A failed backup returns before the write,
        // leaving Phase::Backup in the result, which WhereItStopped words as "the module was not
        // written".
        if (const std::string backup = FileOf(task.Files, FileKind::Backup);
            !backup.empty() && !Backup(task, backup, FileOf(task.Files, FileKind::BackupImage)))
            return;
        task.Result.Sha256 = Sha256Hex(image_);
        task.Enter(Phase::Write);
        // LastVerify holds this write's outcome only once the write has completed, so a failed
        // write returns before reading it.
        if (!task.Take(task.Link.Write(image_, verify_)) || !verify_)
            return;
        // The read-back's end is the result; a page stored wrong is a mismatch to name.
        const VerifyOutcome& verify = task.Link.LastVerify();
        // Entering the phase clears the write's page counts; the Take below then fills in those of
        // the read-back.
        task.Enter(Phase::Verify);
        task.Take(verify.End);
        // Checked after Take, which would otherwise overwrite VerifyMismatch with the read-back's
        // own status. When no field accounts for the difference, the message uses Elsewhere
        // instead of key names.
        if (verify.Result == VerifyResult::Differs) {
            const ImageDifferences& differences = verify.Differences;
            task.Fail(Status::VerifyMismatch,
                      "read-back differs: " + (differences.Fields.empty()
                                                   ? differences.Elsewhere
                                                   : KeyNames(differences.Fields)));
        }
    }

private:
    // A backup never replaces a file: the plan refused one that existed, and one made since is
    // kept too.
    static bool Backup(ModuleTask& task, const std::string& iniPath, const std::string& imagePath) {
        // On false the result already says why, and the caller must not write the module. Unlike
        // Read, a wrong checksum ends it here, so no damaged image is kept as a backup.
        task.Enter(Phase::Backup);
        if (!task.Take(task.Link.Read()))
            return false;
        const ImageBytes& image = task.Link.LastImage();
        const ConfigFileOfImage file = ConfigFileTextOf(image);
        if (!file.Unkept.empty()) {
            task.Fail(Status::OutputFailed,
                      "no backup, the module was not written: " + Unkept(file.Unkept) +
                          "; read --image FILE.bin keeps its image exactly");
            return false;
        }
        const std::string what = "the backup ";
        // The image is written first, and if that fails the configuration file is not attempted.
        // Both must succeed before the write may begin.
        return WriteFile(task, imagePath, ImageFileBytes(image), ExistingFile::Keep, what) &&
               WriteFile(task, iniPath, file.Text, ExistingFile::Keep, what);
    }

    ImageBytes image_;
    bool verify_;
};

// Compares the module with the values of a file and never writes to it. All differing fields are
// reported one by one, then summed up in one failure.
class Verify final : public ModuleOperation {
public:
    explicit Verify(PageValues fileValues) : fileValues_(std::move(fileValues)) {}

    Operation Does() const override { return Operation::Verify; }

    void Run(ModuleTask& task) const override {
        task.Enter(Phase::Read);
        // A wrong checksum also returns here, so a damaged image is never decoded or compared.
        if (!task.Take(task.Link.Read()))
            return;
        task.Result.Sha256 = Sha256Hex(task.Link.LastImage());
        PageValues found;
        DecodeConfigImage(task.Link.LastImage(), found);
        const std::vector<const Field*> fields = DifferingFields(fileValues_, found);
        // These events go out while the result's status is still Ok from Take; the mismatch is set
        // only after the last of them.
        for (const Field* field : fields)
            ReportDifference(task, *field, found);
        // One field gives "1 field differs: " and its name, two give "2 fields differ: " and both
        // names.
        if (!fields.empty())
            task.Fail(Status::VerifyMismatch,
                      std::to_string(fields.size()) +
                          (fields.size() == 1 ? " field differs: " : " fields differ: ") +
                          KeyNames(fields));
    }

private:
    // A secret field is named with neither value.
    void ReportDifference(ModuleTask& task, const Field& field, const PageValues& module) const {
        if (field.Secret)
            return task.Events.Difference(task.Result, field, std::nullopt, std::nullopt);
        // The field texts are Latin-1, while Difference promises its client UTF-8.
        task.Events.Difference(task.Result, field, Latin1ToUtf8(FieldValueText(field, fileValues_)),
                               Latin1ToUtf8(FieldValueText(field, module)));
    }

    PageValues fileValues_;
};

class Firmware final : public ModuleOperation {
public:
    explicit Firmware(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    Operation Does() const override { return Operation::Firmware; }

    void Run(ModuleTask& task) const override {
        // Taken before the upload, so a result names the firmware even when the transfer fails.
        task.Result.Sha256 = Sha256Hex(bytes_);
        task.Enter(Phase::Firmware);
        task.Take(task.Link.Upload(bytes_));
    }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace

// Replaces the page counts and the status, whatever they were, but leaves Message and Phase as
// they are.
bool ModuleTask::Take(const TransferEnd& end) {
    Result.Pages = end.PagesDone;
    Result.PagesTotal = end.PagesTotal;
    Result.Code = StatusOfEnd(end);
    return Result.Code == Status::Ok;
}

// Clears the counts so that one phase's pages are not shown under the next: after a backup of 32
// of 32 pages, progress events of the write carry 0 of 0 in the result. The status is not reset.
void ModuleTask::Enter(korva::Phase phase) {
    Result.Phase = phase;
    Result.Pages = 0;
    Result.PagesTotal = 0;
}

// Keeps the phase and page counts, so a failure after a complete transfer still shows how many
// pages it moved.
void ModuleTask::Fail(Status status, std::string message) {
    Result.Code = status;
    Result.Message = std::move(message);
}

OperationPtr ReadOperation() {
    return std::make_shared<Read>();
}

OperationPtr WriteOperation(const ImageBytes& image, bool verify) {
    return std::make_shared<Write>(image, verify);
}

OperationPtr VerifyOperation(PageValues fileValues) {
    return std::make_shared<Verify>(std::move(fileValues));
}

OperationPtr FirmwareOperation(std::vector<std::uint8_t> bytes) {
    return std::make_shared<Firmware>(std::move(bytes));
}

ModuleResult RunOperation(FtDriver& driver, const ListedDevice& device,
                          const ModuleOperation& operation, const std::vector<NamedFile>& files,
                          OperationEvents& events, TransferOptions options, const StopRequest& stop,
                          std::chrono::milliseconds openPatience) {
    const auto start = std::chrono::steady_clock::now();
    ModuleResult result;
    result.Serial = device.Serial;
    result.Path = device.Path;
    result.Operation = operation.Does();
    // The callback holds a reference to result, which is declared before link and so outlives it.
    // Setting the phase here lets read-back progress show as verify while Link.Write is still
    // running.
    ModuleLink link(driver, options, stop, [&](const Progress& progress) {
        // A verified write's read-back is its verify phase.
        if (progress.Phase == TransferPhase::ReadBack)
            result.Phase = Phase::Verify;
        events.Progress(result, progress);
    });
    // If the connection fails, Run is skipped: the phase stays None, the pages 0 and the digest
    // empty.
    result.Code = StatusOfConnect(link.Connect(device, openPatience));
    if (result.Code == Status::PermissionDenied)
        result.Message = Sentence(Say(Finding::NoPermission));
    if (result.Code == Status::Ok) {
        ModuleTask task{link, events, result, files};
        operation.Run(task);
    }
    // Covers the whole call, including repeated tries to open the device and the writing of files,
    // on a clock that does not jump when the system time is set.
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace korva
