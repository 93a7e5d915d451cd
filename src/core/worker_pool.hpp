#pragma once

// The asynchronous runtime: a few worker threads that run tasks, at once or after a delay.
// Tasks must not wait for each other; they may wait for the main thread, which never waits for
// them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace quorvex {

class WorkerPool {
  public:
    using Task = std::move_only_function<void()>;

    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Both return false, dropping the task, once the pool is stopping.
    bool post(Task task);
    bool post_after(std::chrono::milliseconds delay, Task task);

    // Stops taking tasks, lets the running ones finish, drops those still waiting, and joins.
    void stop();

  private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::uint64_t sequence;  // keeps tasks that are due together in the order they came
        mutable Task task;
        bool operator>(const Pending& other) const {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    void run_worker();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending_;
    std::uint64_t next_sequence_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quorvex
