// Whether a Java array a method was given is there and long enough.
#pragma once

#include "link/jni_support.h"

namespace tagwell {

// Pinned and at least count bytes long (a negative count never passes).
inline bool holds(const PinnedBytes &array, int count) { return array.ok() && count >= 0 && array.length() >= count; }

} // namespace tagwell
