// The log lines' filter, set from TAGWELL_LOG at each open.
#include "link/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <strings.h>

namespace tagwell {

namespace {

// Set by an open, read by every log line; a relaxed atomic, since a native
// caller may log from another thread than the one that opened.
std::atomic<LogSetting> g_setting{LogSetting::trace};

void vlog(int priority, const char *format, va_list arguments) {
    __android_log_vprint(priority, kLogTag, format, arguments);
}

} // namespace

void log_settings_from_env() {
    const char *wanted = std::getenv("TAGWELL_LOG");
    LogSetting setting = LogSetting::trace;
    if (wanted != nullptr && strcasecmp(wanted, "faults") == 0) {
        setting = LogSetting::faults;
    } else if (wanted != nullptr && strcasecmp(wanted, "off") == 0) {
        setting = LogSetting::off;
    }
    g_setting.store(setting, std::memory_order_relaxed);
}

LogSetting log_setting() { return g_setting.load(std::memory_order_relaxed); }

void log_trace(int priority, const char *format, ...) {
    if (log_setting() != LogSetting::trace) return;
    va_list arguments;
    va_start(arguments, format);
    vlog(priority, format, arguments);
    va_end(arguments);
}

void log_fault(const char *format, ...) {
    if (log_setting() == LogSetting::off) return;
    va_list arguments;
    va_start(arguments, format);
    vlog(ANDROID_LOG_ERROR, format, arguments);
    va_end(arguments);
}

} // namespace tagwell
