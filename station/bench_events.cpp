/*
 * Reduces a module's status to the verdict the model counts; a new status counts as failed until
 * it gets its own case.
 */
#include "station/bench_events.h"

namespace korva::station {

Verdict VerdictOf(Status status) {
    switch (status) {
    case Status::Ok:
        return Verdict::Passed;
    case Status::Interrupted:
        return Verdict::Interrupted;
    default:
        return Verdict::Failed;
    }
}

} // namespace korva::station
