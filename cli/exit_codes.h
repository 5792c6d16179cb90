// tagwell's exit statuses (docs/tagwell.md), one per way a command ends.
#pragma once

namespace tagwell::cli {

enum Exit {
    kOk = 0,
    kRefused = 1,        // the module answered with an error (no tag, tag error, refused setting)
    kUsage = 2,          // a wrong command line
    kNoAnswer = 3,       // silence: no byte came within the exchange's bound
    kBadAnswer = 4,      // bytes came, but no good answer (damaged, wrong form, other frames)
    kLineBusy = 5,       // another process holds the tty
    kNoSuchTty = 6,      // no tty of that name (or it does not open as a device)
    kPermission = 7,     // the tty may not be opened
    kNoPowerControl = 8, // power control asked, and no power-control device opens
    kLineFailed = 9,     // the line failed: a read or write failed, it hung up, or its settings were refused
    kResetNeeded = 10,   // the boot loader did not answer, and nothing here could reset the module into it
    kNoImage = 11,       // this build carries no firmware image
};

} // namespace tagwell::cli
