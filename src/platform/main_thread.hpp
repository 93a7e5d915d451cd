#pragma once

// Hands work to the main thread, where every window and web-view operation runs. Work runs in
// the order it was handed over. Other threads may wait for an answer; the main thread never
// waits for them, so waiting here cannot deadlock as long as the caller holds no lock that the
// main thread takes.

#include <glib.h>

#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace quorvex::platform {

class MainThread {
  public:
    using Task = std::move_only_function<void()>;

    // Must be made on the main thread, which it then serves.
    MainThread();
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    bool is_current() const { return std::this_thread::get_id() == main_id_; }

    // Runs `task` on the main thread later, after everything handed over before it.
    void post(Task task);

    // Runs `work` on the main thread and waits for its value; at once when already there.
    // The caller may hold a lock while it waits only if the main thread never takes that lock:
    // tasks on the main thread touch windows and the cached window bounds, never AppState.
    template <typename T>
    std::expected<T, std::string> call(std::move_only_function<T()> work) {
        if (is_current()) {
            return work();
        }
        std::promise<T> promise;
        std::future<T> future = promise.get_future();
        post([work = std::move(work), promise = std::move(promise)]() mutable {
            promise.set_value(work());
        });
        try {
            return future.get();
        } catch (const std::future_error&) {
            // The task was dropped because the application is closing.
            return std::unexpected(std::string("the application is shutting down"));
        }
    }

    // Drops what is still waiting and refuses new work; waiting callers get an error.
    void close();

  private:
    static gboolean drain(gpointer self);
    void run_pending();

    std::thread::id main_id_;
    std::mutex mutex_;
    std::deque<Task> queue_;
    guint source_id_ = 0;
    bool closed_ = false;
};

}  // namespace quorvex::platform
