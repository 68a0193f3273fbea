/*
 * Builds the shared stop request on first use, which the language makes thread-safe.
 */
#include "cli/interrupt.h"

namespace korva::cli {

StopRequest& Interrupt() {
    static StopRequest request;
    return request;
}

} // namespace korva::cli
