// The order of the boot loader's sync tries: 11 at 9600 baud, then fallback
// tries at 115200 baud. A fallback try that is answered earns one more sync
// try on the port as it is; when that one is missed, the fallback goes on
// where its count stood. A pure decision over the answers, so that the
// schedule is checked without a line.
#pragma once

namespace tagwell::firmware {

class SyncSchedule {
public:
    enum class Next {
        try_again, // one more try on the port as it is
        fallback,  // reopen the port at 115200 baud, then a fallback try
        handover,  // the boot loader answered
        give_up,   // it never did
    };

    static constexpr int kSyncTries = 11;
    static constexpr int kFallbackTries = 11;
    // A boot loader that answered every fallback try and none of the sync
    // tries that follow would otherwise keep the exchange going for ever.
    static constexpr int kReturns = 11;

    // What follows a try, answered or not.
    Next after(bool answered);

private:
    bool in_fallback_ = false;
    int sync_misses_ = 0;
    int fallback_misses_ = 0;
    int returns_ = 0;
};

} // namespace tagwell::firmware
