#pragma once

#include <QDeadlineTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

// A call that may hang (a host name's lookup, when the name server does not answer), run on a thread of
// its own so that the caller waits no longer than the deadline. Its result, or Result{} when the deadline
// passed first or no thread could be started. The state is shared by the caller and the thread, and
// whichever lets go last frees it: a caller that gave up never waits for the thread, and the thread never
// touches the caller.
template <class Result, class Work>
Result ByDeadline(Work work, const QDeadlineTimer& deadline)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        Result result{};
    };
    const auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, work = std::move(work)]() mutable {
            Result result = work();
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->result = std::move(result);
            shared->finished = true;
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return Result{};
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                               [&] { return shared->finished; }))
        return Result{};
    return std::move(shared->result);
}
