#pragma once
// One module's session, driven from the thread that created it: each transfer is posted and
// served until its end. A stop request stops the transfer after its frame in flight.

#include "link/device_session.h"
#include "production/stop_request.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace korva {

// How often ModuleLink::Connect tries a device again.
inline constexpr std::chrono::milliseconds kOpenRetryPace{150};

class ModuleLink final : private SessionSink {
public:
    // onProgress runs on this thread for every progress report.
    ModuleLink(FtDriver& driver, TransferOptions options, const StopRequest& stop,
               std::function<void(const Progress&)> onProgress);

    // Opens device, by its path when it has one. A device that is busy or refuses permission
    // (as a fresh plug-in does until udev has given the user access) is tried again every
    // kOpenRetryPace for up to patience, while the same module (path and serial) is listed;
    // a stop request ends the tries at once. Other failures are not tried again.
    ConnectResult Connect(const ListedDevice& device, std::chrono::milliseconds patience = {});

    // The write's end; a verified write's outcome: LastVerify(), when the write completed.
    TransferEnd Write(const ImageBytes& image, bool verify);
    // The image: LastImage(), also when the outcome is ImageChecksumFailed.
    TransferEnd Read();
    TransferEnd Upload(std::span<const std::uint8_t> firmware);

    const ImageBytes& LastImage() const { return image_; }
    const VerifyOutcome& LastVerify() const { return verify_; }

private:
    void OnEvent(const SessionEvent& event) override;
    bool StillListed(const ListedDevice& device);
    // Serves the posted transfer until it ends; on a stop request, stops it and serves
    // the stop through. A transfer not yet posted when the request came is not posted.
    // A verified write is served until its verify outcome.
    TransferEnd Await(Command transfer, const std::function<void()>& post, bool verify = false);

    const StopRequest& stop_;
    std::function<void(const Progress&)> onProgress_;
    std::optional<TransferEnd> end_;
    std::optional<VerifyOutcome> verifyTold_;
    VerifyOutcome verify_{};
    Progress last_{};
    ImageBytes image_{};
    DeviceSession session_;
};

} // namespace korva
