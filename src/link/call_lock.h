// The one lock every Java entry point holds for its whole call. An app may call
// the Java methods from several threads (an inventory loop on a worker while
// the UI thread changes a setting or closes the port); each call then runs
// whole, one at a time, so that no call reads or writes a descriptor another
// call has just closed (and the system may have handed to another file), and
// no two calls' frames or replies mix in the shared family buffers.
//
// The lock is fair: calls get in in the order they arrived. A worker that
// calls again the moment its call ends queues behind a Close or a getter that
// was already waiting, so those get in right after the call in progress.
//
// Usage: `tagwell::CallLock lock;` as the first statement of a JNI method. The
// plain C functions take no lock: they stay single-threaded.
#pragma once

#include <pthread.h>

namespace tagwell {

// A ticket lock over a process-wide mutex and condition variable, statically
// initialised (no heap, no constructor order to worry about): each call draws
// the next ticket and waits until that ticket is served. The guard is not
// recursive, so a JNI method never calls another JNI method.
class CallLock {
public:
    // Clears the outcome record (link/outcome.h): the call writes its own.
    CallLock();
    // Leaves the record as the last call left it, for the call that reads it.
    struct KeepOutcome {};
    explicit CallLock(KeepOutcome);
    ~CallLock();
    CallLock(const CallLock &) = delete;
    CallLock &operator=(const CallLock &) = delete;

    // Calls that hold the lock or wait for it, for tests that must know a
    // thread is queued before they go on.
    static unsigned long queued();

private:
    static pthread_mutex_t mutex_;
    static pthread_cond_t turn_;
    static unsigned long next_ticket_;
    static unsigned long serving_;
};

// The line's side of a Java call, kept with the write path (serial.cpp): from
// java_call_began to the call's first write, what the line brings is not the
// call's answer, and that first write sets it aside for Read.
namespace link {
void java_call_began();
void java_call_ended();
} // namespace link

} // namespace tagwell
