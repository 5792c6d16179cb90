/*
 * Decides the next step from each try's outcome, with miss and return counts that bound the
 * exchange.
 */
#include "firmware/sync_schedule.h"

namespace tagwell::firmware {

SyncSchedule::Next SyncSchedule::after(bool answered) {
    if (in_fallback_) {
        if (answered) {
            // Back to the sync stage for its last try.
            in_fallback_ = false;
            ++returns_;
            // Set to 10, so a single further miss reaches 11.
            sync_misses_ = kSyncTries - 1;
            return Next::try_again;
        }
        return ++fallback_misses_ == kFallbackTries ? Next::give_up : Next::try_again;
    }
    if (answered) return Next::handover;
    if (++sync_misses_ < kSyncTries) return Next::try_again;
    // After 11 returns, the next missed sync try ends it.
    if (returns_ == kReturns) return Next::give_up;
    in_fallback_ = true;
    return Next::fallback;
}

} // namespace tagwell::firmware
