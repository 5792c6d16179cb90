#include "link/call_lock.h"

#include "link/capture.h"
#include "link/outcome.h"

namespace tagwell {

pthread_mutex_t CallLock::mutex_ = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t CallLock::turn_ = PTHREAD_COND_INITIALIZER;
unsigned long CallLock::next_ticket_ = 0;
unsigned long CallLock::serving_ = 0;

CallLock::CallLock() : CallLock(KeepOutcome{}) { outcome::begin(); }

CallLock::CallLock(KeepOutcome) {
    pthread_mutex_lock(&mutex_);
    // Tickets wrap around together with the count served, so the comparison
    // stays right however long the process runs.
    const unsigned long ticket = next_ticket_++;
    while (serving_ != ticket) pthread_cond_wait(&turn_, &mutex_);
    pthread_mutex_unlock(&mutex_);
    capture::java_call_began();
    link::java_call_began();
}

CallLock::~CallLock() {
    // The line capture is written out once a call, as the call lets go.
    link::java_call_ended();
    capture::java_call_ended();
    pthread_mutex_lock(&mutex_);
    ++serving_;
    pthread_mutex_unlock(&mutex_);
    // Every waiter looks at the ticket served; the one whose turn it is goes on.
    pthread_cond_broadcast(&turn_);
}

unsigned long CallLock::queued() {
    pthread_mutex_lock(&mutex_);
    const unsigned long count = next_ticket_ - serving_;
    pthread_mutex_unlock(&mutex_);
    return count;
}

} // namespace tagwell
