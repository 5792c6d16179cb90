// The library's log tag; traces go to the Android log under it.
#pragma once

namespace tagwell {
inline constexpr char kLogTag[] = "ScannerJNI";
}
