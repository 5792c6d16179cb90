// The firmware load through the Magic module's boot loader.
//
// The probe asks the running firmware for its parameters; when nothing comes
// back the module is reset into its boot loader, which is woken with 0xFE at
// 9600 baud (or, failing that, at 115200), handed over with 0xB5, asked to
// start with 0xDB, and sent 0xFD, the image and the end marker at 115200.
//
// The load holds the line from the probe's open to its end, changing the
// rate on the held descriptor: a close and reopen between the stages would
// let another process take the tty (its lock goes with the descriptor) in the
// middle of a load, across the reset pulse. A line another process holds is
// left alone: nothing switched, nothing sent.
//
// On a line without the terminal's power control (tagwell_load_firmware with
// TAGWELL_LOAD_NO_RESET) no power line is switched: the module must be in its
// boot loader already, and a boot loader that does not answer means a reset
// is needed that only the module's own board can give.
#include <tagwell/firmware.h>

#include <android/log.h>
#include <atomic>
#include <cstdio>

#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/status.h>

#include "firmware/image.h"
#include "firmware/sync_schedule.h"
#include "link/log.h"
#include "link/outcome.h"
#include "link/pause.h"
#include "link/serial.h"

namespace {

constexpr unsigned char kSyncRequest = 0xFE;
constexpr unsigned char kSyncAnswer = 0xFF;
constexpr unsigned char kHandover = 0xB5;
constexpr unsigned char kStartRequest = 0xDB;
constexpr unsigned char kStartAnswer = 0xBF;
constexpr unsigned char kTransferStart = 0xFD;
constexpr unsigned char kEndMarker[6] = {0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3};

constexpr int kProbeReads = 8;
constexpr int kProbeReadSize = 8;
constexpr int kStartTries = 101;

constexpr long kAnswerWait = 5000;
constexpr long kAfterMiss = 3000;
constexpr long kAfterRateChange = 10000;
constexpr long kBeforeEndMarker = 10000;

void log_error(const char *format, unsigned value) { tagwell::log_trace(ANDROID_LOG_ERROR, format, value); }

// The image bytes the transfer has sent, for another thread's progress bar:
// the only state of the library that a second thread may read during a call.
std::atomic<int> g_image_sent{0};
static_assert(std::atomic<int>::is_always_lock_free, "the counter needs no lock");

// Every read of the exchange lands at the start of the receive area and every
// test looks at its first byte. It starts as 0x00, so silence before the first
// answer never reads as the boot loader's 0xFF.
struct Exchange {
    const char *path;
    // False without the terminal's power control: nothing switches the
    // module's power lines, so no reset.
    bool resets = true;
    bool callers_line = false;
    unsigned char request = kSyncRequest;
    unsigned char area[kProbeReadSize] = {};

    void send_request() { writeport(&request, 1); }

    // The line at the stage's rate. A line the probe could not open (no tty,
    // say) is opened here, as each stage would find it; a line the caller
    // opened is the only one the load may use, so it is never replaced by
    // the terminal's.
    void set_rate(int rate) {
        if (g_port >= 0)
            tagwell::link::change_rate(rate);
        else if (!callers_line)
            openportserial(path, rate);
    }

    // Opens the line for the probe; false when another process holds it.
    bool take_line() {
        const int opened = openportserial(path, TAGWELL_RATE_115200);
        if (opened < 0 && tagwell::outcome::current().kind == TAGWELL_OUTCOME_LINE_BUSY) return false;
        // What a module powering up may send is no answer to the probe.
        if (opened == 0) Cleantemp();
        return true;
    }

    // One try of the sync or the fallback stage.
    bool sync_try() {
        send_request();
        tagwell::pause_us(kAnswerWait);
        readportserial(area, 1);
        log_error("recv=%02x\r\n", area[0]);
        if (area[0] == kSyncAnswer) return true;
        tagwell::pause_us(kAfterMiss);
        return false;
    }

    // The line is taken before the power is touched, as openport does.
    bool firmware_answers() {
        if (resets) {
            poweron();
            poweron();
        }
        MagicGetParameter();
        int received = 0;
        // All eight reads run; a failed one (-1) counts against the others.
        for (int i = 0; i < kProbeReads; ++i) received += readportserial(area, kProbeReadSize);
        return received > 0;
    }

    // Sync at 9600 baud with the fallback at 115200.
    bool boot_loader_synced() {
        set_rate(TAGWELL_RATE_9600);
        tagwell::firmware::SyncSchedule schedule;
        for (;;) {
            switch (schedule.after(sync_try())) {
            case tagwell::firmware::SyncSchedule::Next::handover: return true;
            case tagwell::firmware::SyncSchedule::Next::give_up: return false;
            case tagwell::firmware::SyncSchedule::Next::fallback: set_rate(TAGWELL_RATE_115200); break;
            case tagwell::firmware::SyncSchedule::Next::try_again: break;
            }
        }
    }

    // Returns the misses before the answered start try, or -1 when none was answered.
    int boot_loader_started() {
        request = kStartRequest;
        for (int misses = 0; misses < kStartTries; ++misses) {
            send_request();
            tagwell::pause_us(kAnswerWait);
            readportserial(area, 1);
            if (area[0] == kStartAnswer) return misses;
            tagwell::pause_us(kAfterMiss);
        }
        return -1;
    }

    // False when the line stopped taking the image: the module's firmware is
    // then incomplete, and the end marker would not make it whole.
    bool transfer(const tagwell::firmware::Image &image, int start_misses) {
        // "trycnts1111" with the start misses is deliberate: the load's log
        // lines are the library's observable behaviour, held by
        // Download.SilentFirmwareGetsTheImageAfterTheFirstSyncTry and
        // Download.LateSyncAndStartAnswersAreAccepted.
        tagwell::log_trace(ANDROID_LOG_INFO, "[rf_fw_download] -- trycnts1111 : 0x%X ",
                           static_cast<unsigned>(start_misses));
        tagwell::pause_us(kAnswerWait);
        request = kTransferStart;
        send_request();
        tagwell::pause_us(kAnswerWait);
        std::printf(" read : 0x%X", static_cast<unsigned>(image.size));
        // One byte a write: the tty's output queue paces the image at the line
        // rate. A byte the line does not take (hung up, or stalled past the
        // write's bound) ends the transfer, rather than the call waiting out
        // every byte that is left.
        int written = 0;
        while (written < image.size && writeport(image.bytes + written, 1) == 1)
            g_image_sent.store(++written, std::memory_order_relaxed);
        log_error(" read : 0x%X", static_cast<unsigned>(written));
        if (written < image.size) return false;
        tagwell::pause_us(kBeforeEndMarker);
        if (writeport(kEndMarker, sizeof kEndMarker) != static_cast<int>(sizeof kEndMarker)) return false;
        tagwell::log_trace(ANDROID_LOG_ERROR, "[rf_fw_download]  ok-- ");
        return true;
    }

    // How far the load got, for the outcome record: TAGWELL_FW_OK alone does
    // not tell a running firmware from a loaded image.
    int stage = TAGWELL_LOAD_TRANSFER_FAILED;

    int ended(int result, int how_far) {
        stage = how_far;
        return result;
    }

    // The load on the line as it is open now.
    int run_on_line() {
        g_image_sent.store(0, std::memory_order_relaxed);
        if (firmware_answers()) {
            tagwell::log_trace(ANDROID_LOG_ERROR, "return");
            return ended(TAGWELL_FW_OK, TAGWELL_LOAD_FIRMWARE_ANSWERED);
        }
        const tagwell::firmware::Image image = tagwell::firmware::image();
        if (image.size <= 0) return ended(TAGWELL_FW_NO_IMAGE, TAGWELL_LOAD_NO_IMAGE);

        if (resets) Reset();
        if (!boot_loader_synced()) {
            if (!resets) return ended(TAGWELL_FW_RESET_NEEDED, TAGWELL_LOAD_RESET_NEEDED);
            return ended(TAGWELL_FW_NO_SYNC, TAGWELL_LOAD_NO_SYNC);
        }

        request = kHandover;
        send_request();
        tagwell::pause_us(kAnswerWait);
        set_rate(TAGWELL_RATE_115200);
        tagwell::pause_us(kAfterRateChange);

        int start_misses = boot_loader_started();
        if (start_misses < 0) return ended(TAGWELL_FW_NO_START, TAGWELL_LOAD_NO_START);
        if (!transfer(image, start_misses)) return ended(TAGWELL_FW_TRANSFER_FAILED, TAGWELL_LOAD_TRANSFER_FAILED);
        return ended(TAGWELL_FW_OK, TAGWELL_LOAD_LOADED);
    }

    int run() {
        if (!take_line()) return ended(TAGWELL_FW_LINE_BUSY, TAGWELL_LOAD_LINE_BUSY);
        return run_on_line();
    }
};

int finished(const Exchange &exchange, int result) {
    // Whatever happened, the port is closed and the module's power stays as it is.
    closeserial();
    tagwell::outcome::set_load(exchange.stage);
    return result;
}

} // namespace

extern "C" TAGWELL_API int rf_fw_download(const char *path) {
    Exchange exchange{path};
    return finished(exchange, exchange.run());
}

extern "C" TAGWELL_API int tagwell_load_firmware(int flags) {
    tagwell::outcome::begin();
    if ((flags & ~TAGWELL_LOAD_NO_RESET) != 0) {
        tagwell::outcome::set(TAGWELL_OUTCOME_BAD_ARGUMENT);
        return TAGWELL_FW_NOT_STARTED;
    }
    if (g_port < 0) {
        tagwell::outcome::set(TAGWELL_OUTCOME_NOT_OPEN);
        return TAGWELL_FW_NOT_STARTED;
    }
    Exchange exchange{nullptr};
    exchange.callers_line = true;
    exchange.resets = (flags & TAGWELL_LOAD_NO_RESET) == 0;
    return finished(exchange, exchange.run_on_line());
}

extern "C" TAGWELL_API int tagwell_load_progress(int *image_bytes) {
    if (image_bytes != nullptr) *image_bytes = tagwell::firmware::image().size;
    return g_image_sent.load(std::memory_order_relaxed);
}
