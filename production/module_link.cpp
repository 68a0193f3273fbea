/*
 * Turns the session's posted transfers into calls that return how they ended. Connect retries a
 * device that cannot be opened yet; Write, Read and Upload each post one transfer through Await,
 * which serves the session until the end is told or a stop is requested. Meanwhile OnEvent keeps
 * what the session tells in members, and Await's conditions and result are read from those. The
 * stop watch only wakes the session: each wait looks at the request itself.
 */
#include "production/module_link.h"

#include <algorithm>
#include <type_traits>

namespace korva {

ModuleLink::ModuleLink(FtDriver& driver, TransferOptions options, const StopRequest& stop,
                       std::function<void(const Progress&)> onProgress)
    : stop_(stop), onProgress_(std::move(onProgress)), session_(driver, *this, {}, options) {}

ConnectResult ModuleLink::Connect(const ListedDevice& device, std::chrono::milliseconds patience) {
    const DeviceChoice choice = device.Path.empty() ? DeviceChoice::AtPosition(device.Position)
                                                    : DeviceChoice::AtPath(device.Path);
    const StopRequest::Watch watch(stop_, [this] { session_.Notify(); });
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const ConnectResult result = session_.Connect(choice);
        if (result != ConnectResult::Busy && result != ConnectResult::PermissionDenied)
            return result;
        const auto next = std::chrono::steady_clock::now() + kOpenRetryPace;
        // Gives up once the next try would fall past the deadline, without waiting out the rest: a
        // patience shorter than kOpenRetryPace gives a single try.
        if (next > end)
            return result;
        // No worker runs yet: the serving only waits, and a stop request wakes it.
        session_.ServeUntil([this] { return stop_.Requested(); }, next);
        // A stop returns the last refusal, Busy or PermissionDenied, so a caller tells it from a
        // real one only by the stop request.
        if (stop_.Requested() || !StillListed(device))
            return result;
    }
}

// Another module plugged in at the path meanwhile is a plug-in of its own.
bool ModuleLink::StillListed(const ListedDevice& device) {
    return std::ranges::any_of(session_.List(), [&](const ListedDevice& listed) {
        return listed.IsModule && listed.Path == device.Path && listed.Serial == device.Serial;
    });
}

TransferEnd ModuleLink::Write(const ImageBytes& image, bool verify) {
    return Await(
        Command::ConfigWrite, [&] { session_.WriteConfiguration(image, verify); }, verify);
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
                onProgress_(e);
            } else if constexpr (std::is_same_v<Event, ReadImage>) {
                image_ = e.Image;
            } else if constexpr (std::is_same_v<Event, TransferEnd>) {
                end_ = e;
            } else if constexpr (std::is_same_v<Event, VerifyOutcome>) {
                verifyTold_ = e;
            }
        },
        event);
}

TransferEnd ModuleLink::Await(Command transfer, const std::function<void()>& post, bool verify) {
    const StopRequest::Watch watch(stop_, [this] { session_.Notify(); });
    if (stop_.Requested())
        return {transfer, TransferOutcome::Stopped, 0, 0};
    // Cleared before the post, since ended() looks at both: a value left by an earlier transfer
    // would end the wait at once.
    end_.reset();
    verifyTold_.reset();
    last_ = {transfer, 0, 0};
    post();
    // A verified write's outcome follows its end, also when the write did not complete.
    const auto ended = [&] { return end_ && (!verify || verifyTold_); };
    session_.ServeUntil([&] { return ended() || stop_.Requested(); });
    // Reached without an end only after a stop request. The wait also ends with the worker, which
    // may never tell an end.
    if (!ended()) {
        session_.Stop();
        session_.ServeUntil([&] { return ended() || !session_.WorkerRunning(); });
    }
    // A worker that ended before the transfer or its read-back began ends it where the
    // progress stood.
    const TransferEnd stopped{last_.Transfer, TransferOutcome::Stopped, last_.Done, last_.Total};
    // Stopped between a write's end and its read-back, the write's own end is returned and verify_
    // says NotDone. With no end told and progress at 512 of 1024, the result is Stopped, 512,
    // 1024.
    verify_ = verifyTold_.value_or(VerifyOutcome{kNoCommand, VerifyResult::NotDone, {}, stopped});
    return end_.value_or(stopped);
}

} // namespace korva
