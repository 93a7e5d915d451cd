#pragma once

// The sandbox's one background thread, which does the slow parts of a helper's life away from
// the threads that run scripts: starting a helper ahead of need (see set_helper_prestart in
// sandbox.hpp), and killing and reaping helpers that are done with.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/sandbox_process.hpp"

namespace quorvex::sandbox {

class HelperSupervisor {
  public:
    // The one instance of the process, made on first use.
    static HelperSupervisor& instance();

    HelperSupervisor(const HelperSupervisor&) = delete;
    HelperSupervisor& operator=(const HelperSupervisor&) = delete;
    ~HelperSupervisor();

    // The waiting helper for `helper` when there is one and it is still alive. Empty when none
    // was ready; the caller then starts its own.
    std::optional<HelperProcess> take(const std::filesystem::path& helper);

    // Asks for a helper for `helper` to be started, when prestart is on and none waits already.
    void request(const std::filesystem::path& helper);

    // Turning prestart off kills the waiting helper, and one being started, before it returns.
    void set_enabled(bool enabled);

    // Kills the process, if it still runs, and reaps it in the background. A helper that has
    // given its answer is still tearing down the engine's address space, which takes a few
    // milliseconds that the caller need not wait for.
    void retire(ChildProcess process);

  private:
    HelperSupervisor();

    // The background thread. Starting every prestarted helper from this one long-lived thread
    // matters: the helper's parent-death signal fires when the thread that started it ends, not
    // only when the browser does, so a helper started by a short worker thread would be killed
    // while it waited.
    void work(std::stop_token stop);
    void start_wanted_helper(std::unique_lock<std::mutex>& lock);
    void retire_locked(ChildProcess process);

    std::mutex mutex_;
    std::condition_variable_any work_arrived_;
    std::condition_variable starting_done_;
    bool enabled_ = true;
    // True while the thread starts a helper, for starting_path_.
    bool starting_ = false;
    std::filesystem::path starting_path_;
    std::optional<std::filesystem::path> wanted_;
    std::optional<std::filesystem::path> waiting_path_;
    std::optional<HelperProcess> waiting_;
    std::vector<ChildProcess> retired_;
    // Last, so that the thread is stopped and joined before the members it uses are destroyed.
    std::jthread thread_;
};

}  // namespace quorvex::sandbox
