#include "platform/main_thread.hpp"

#include "core/entry_guard.hpp"

namespace quorvex::platform {

MainThread::MainThread() : main_id_(std::this_thread::get_id()) {}

MainThread::~MainThread() {
    close();
}

void MainThread::post(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        return;  // the task, and any promise inside it, is dropped here
    }
    queue_.push_back(std::move(task));
    if (source_id_ == 0) {
        source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThread::drain, this, nullptr);
    }
}

gboolean MainThread::drain(gpointer self) {
    static_cast<MainThread*>(self)->run_pending();
    return G_SOURCE_REMOVE;
}

void MainThread::run_pending() {
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(queue_);
        source_id_ = 0;
    }
    for (auto& task : batch) {
        (void)guard_entry("a main-thread task", [&] { task(); });
    }
}

void MainThread::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
        if (source_id_ != 0) {
            g_source_remove(source_id_);
            source_id_ = 0;
        }
    }
    // Dropping the tasks outside the lock breaks their promises, waking any waiting caller.
}

}  // namespace quorvex::platform
