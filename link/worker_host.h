#pragma once
// What the worker asks of the window. The worker calls these on its own thread; the window's
// implementation carries each step out on the GUI thread and returns once it has run, so the
// steps appear in the order issued.

#include "config/config_image.h"

#include <cstdint>
#include <string>

namespace korva {

class WorkerHost {
public:
    virtual ~WorkerHost() = default;
    virtual void AppendLog(const std::string& line) = 0;
    // Fill the configuration pages from a read-back image whose checksum holds.
    virtual void DecodeConfigImage(const ImageBytes& image) = 0;
    // A firmware page was acknowledged; pagesAcknowledged counts them from the upload's start.
    virtual void FirmwareProgress(std::uint32_t pagesAcknowledged) = 0;
};

} // namespace korva
