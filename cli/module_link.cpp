/*
 * Makes blocking calls out of a session that reports by events: a transfer is posted, then the
 * session is served until its end reaches OnEvent(), which leaves progress, image and end in
 * members for the caller. These members are shared by all transfers, so one must end before the
 * next is started.
 */
#include "cli/module_link.h"

#include "cli/interrupt.h"

#include <type_traits>

namespace korva::cli {

ModuleLink::ModuleLink(FtDriver& driver, TransferOptions options,
                       std::function<void(const Progress&)> onProgress)
    : onProgress_(std::move(onProgress)), session_(driver, *this, {}, options) {}

ConnectResult ModuleLink::Connect(const DeviceChoice& choice) {
    return session_.Connect(choice);
}

TransferEnd ModuleLink::Write(const ImageBytes& image) {
    return Await(Command::ConfigWrite, [&] { session_.WriteConfiguration(image); });
}

TransferEnd ModuleLink::Read() {
    return Await(Command::ConfigRead, [&] { session_.ReadConfiguration(); });
}

TransferEnd ModuleLink::Upload(std::span<const std::uint8_t> firmware) {
    return Await(Command::FirmwareUpload, [&] { session_.UploadFirmware(firmware); });
}

void ModuleLink::OnEvent(const SessionEvent& event) {
    std::visit(
        [this](const auto& e) {
            using Event = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Event, Progress>) {
                last_ = e;
                // Called without a test, so the constructor must be given a function that is not
                // empty.
                onProgress_(e);
            } else if constexpr (std::is_same_v<Event, ReadImage>) {
                image_ = e.Image;
            } else if constexpr (std::is_same_v<Event, TransferEnd>) {
                end_ = e;
            }
        },
        event);
}

TransferEnd ModuleLink::Await(Command transfer, const std::function<void()>& post) {
    // The watch is in place before the flag is tested, so a request arriving between the two is
    // not missed by the wait below.
    InterruptWatch watch(session_);
    if (Interrupted())
        return {transfer, TransferOutcome::Stopped, 0, 0};
    // An end left over from the previous transfer would satisfy the wait at once.
    end_.reset();
    last_ = {transfer, 0, 0};
    post();
    session_.ServeUntil([this] { return end_.has_value() || Interrupted(); });
    if (!end_) {
        session_.Stop();
        // A worker already gone may post no end, so its absence ends this wait as well. If the
        // last progress was 3 of 8 pages, the result is then Stopped at 3 of 8.
        session_.ServeUntil([this] { return end_.has_value() || !session_.WorkerRunning(); });
    }
    // A worker that ended before the transfer began ends it where the progress stood.
    return end_.value_or(TransferEnd{transfer, TransferOutcome::Stopped, last_.Done, last_.Total});
}

} // namespace korva::cli
