#include "link/call_lock.h"

namespace tagwell {

pthread_mutex_t CallLock::mutex_ = PTHREAD_MUTEX_INITIALIZER;

} // namespace tagwell
