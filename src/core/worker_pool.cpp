/*
 * Runs posted tasks on a fixed set of threads that share one mutex-guarded priority queue, ordered
 * by due time and then by arrival sequence. post_after enqueues a task and wakes one worker. Each
 * worker sleeps until the earliest task is due, runs it outside the lock and then locks again.
 * stop() sets the stopping flag, wakes every worker, joins them and discards what is left; the
 * destructor calls it.
 */
#include "core/worker_pool.hpp"

#include "core/entry_guard.hpp"

namespace quorvex {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { run_worker(); });
    }
}

WorkerPool::~WorkerPool() {
    stop();
}

bool WorkerPool::post(Task task) {
    return post_after(std::chrono::milliseconds(0), std::move(task));
}

bool WorkerPool::post_after(std::chrono::milliseconds delay, Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return false;
        }
        pending_.push(
            Pending{std::chrono::steady_clock::now() + delay, next_sequence_++, std::move(task)});
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second stop after the threads have been joined returns at once.
        if (stopping_ && threads_.empty()) {
            return;
        }
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    threads_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    while (!pending_.empty()) {
        pending_.pop();
    }
}

void WorkerPool::run_worker() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        // The flag is checked before any task is taken, so tasks that are already due but not yet
        // started are dropped rather than run.
        if (stopping_) {
            return;
        }
        if (pending_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = pending_.top().due;
        // wait_until can end early, from a notify or spuriously. The loop then reads the top
        // again, so a newly posted task that is due sooner is picked first.
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        Task task = std::move(pending_.top().task);
        pending_.pop();
        lock.unlock();
        // A task that fails must not take the worker down with it.
        (void)guard_entry("a background task", [&] { task(); });
        lock.lock();
    }
}

}  // namespace quorvex
