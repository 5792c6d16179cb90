// The library's log tag, and the two kinds of line it logs under it.
//
// Every log line of the library goes through log_trace() or log_fault(), never to
// liblog directly, so that TAGWELL_LOG can quiet it:
//   trace   (the default) every line, as it always was
//   faults  only the faults: the lines that report something wrong (a full
//           ring of held frames, a capture that stopped)
//   off     nothing
// The fixed trace texts ("Search", the sevens, "messa=%d", the firmware load's
// lines...) stay exactly as they are, at their levels: log readers rely on
// them. On Android liblog filters further by the log.tag.ScannerJNI property.
#pragma once

#include <android/log.h>

namespace tagwell {
inline constexpr char kLogTag[] = "ScannerJNI";

enum class LogSetting { trace, faults, off };

// Reads TAGWELL_LOG (trace, faults or off, in any case; unset, empty or any
// other value is trace). The opens call it, as they read TAGWELL_CAPTURE, so
// that an app sets it with Os.setenv after loading the library.
void log_settings_from_env();
LogSetting log_setting();

// One of the library's fixed trace texts, at its priority (ANDROID_LOG_INFO or
// ANDROID_LOG_ERROR): logged under trace only.
void log_trace(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A line that reports something wrong, at ERROR: logged under trace and faults.
void log_fault(const char *format, ...) __attribute__((format(printf, 1, 2)));
} // namespace tagwell
