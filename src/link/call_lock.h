// The one lock every Java entry point holds for its whole call. An app may call
// the Java methods from several threads (an inventory loop on a worker while
// the UI thread changes a setting or closes the port); each call then runs
// whole, one at a time, so that no call reads or writes a descriptor another
// call has just closed (and the system may have handed to another file), and
// no two calls' frames or replies mix in the shared family buffers.
//
// Usage: `tagwell::CallLock lock;` as the first statement of a JNI method. The
// plain C functions take no lock: they stay single-threaded.
#pragma once

#include <pthread.h>

#include "link/capture.h"

namespace tagwell {

// A process-wide mutex, statically initialised (no heap, no constructor order
// to worry about); the guard is not recursive, so a JNI method never calls
// another JNI method.
class CallLock {
public:
    // The line capture is written out once a call, as the call lets go.
    CallLock() {
        pthread_mutex_lock(&mutex_);
        capture::java_call_began();
    }
    ~CallLock() {
        capture::java_call_ended();
        pthread_mutex_unlock(&mutex_);
    }
    CallLock(const CallLock &) = delete;
    CallLock &operator=(const CallLock &) = delete;

private:
    static pthread_mutex_t mutex_;
};

} // namespace tagwell
