#pragma once
// A blocking queue whose waiters go to sleep at once. The OS layer's service threads wait for work that comes a
// frame or a retrace apart, so spinning first only burns a core that the game's threads could use.
#include <blockingconcurrentqueue.h>

namespace palimon {

struct SleepingQueueTraits : moodycamel::ConcurrentQueueDefaultTraits {
    static const int MAX_SEMA_SPINS = 0;
};

template <typename T>
using SleepingQueue = moodycamel::BlockingConcurrentQueue<T, SleepingQueueTraits>;

}  // namespace palimon
