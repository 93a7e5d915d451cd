#include "core/sandbox_supervisor.hpp"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <utility>

namespace quorvex::sandbox {
namespace {

using namespace std::chrono_literals;

constexpr auto kRetiredCheckInterval = 2ms;

}  // namespace

HelperSupervisor& HelperSupervisor::instance() {
    static HelperSupervisor supervisor;
    return supervisor;
}

HelperSupervisor::HelperSupervisor()
    : thread_([this](std::stop_token stop) { work(std::move(stop)); }) {}

HelperSupervisor::~HelperSupervisor() {
    thread_.request_stop();
    thread_.join();
}

std::optional<HelperProcess> HelperSupervisor::take(const std::filesystem::path& helper) {
    std::optional<HelperProcess> taken;
    {
        std::unique_lock lock(mutex_);
        // A helper for this path that is being started right now is worth waiting for: the
        // spawn returns within a millisecond or so, and starting a second helper would only
        // compete with it for the processor while both start up.
        starting_done_.wait(lock, [&] { return !starting_ || starting_path_ != helper; });
        if (waiting_ && waiting_path_ == helper) {
            taken = std::exchange(waiting_, std::nullopt);
        } else if (wanted_ == helper) {
            // Not started yet: the caller starts it now instead.
            wanted_.reset();
        }
    }
    // A helper that died while it waited (killed from outside, or a broken installation) is
    // reaped here and the caller starts a fresh one.
    if (taken && taken->process.try_reap()) {
        taken.reset();
    }
    return taken;
}

void HelperSupervisor::request(const std::filesystem::path& helper) {
    {
        std::lock_guard lock(mutex_);
        if (!enabled_ || (waiting_ && waiting_path_ == helper)) {
            return;
        }
        wanted_ = helper;
    }
    work_arrived_.notify_one();
}

void HelperSupervisor::set_enabled(bool enabled) {
    std::unique_lock lock(mutex_);
    enabled_ = enabled;
    if (!enabled) {
        wanted_.reset();
        if (waiting_) {
            retire_locked(std::move(std::exchange(waiting_, std::nullopt)->process));
        }
        // A helper being started now is retired by the thread once it sees prestart off.
        starting_done_.wait(lock, [this] { return !starting_; });
    }
    work_arrived_.notify_one();
}

void HelperSupervisor::retire(ChildProcess process) {
    {
        std::lock_guard lock(mutex_);
        retire_locked(std::move(process));
    }
    work_arrived_.notify_one();
}

void HelperSupervisor::retire_locked(ChildProcess process) {
    if (!process.reaped()) {
        process.kill();
        retired_.push_back(std::move(process));
    }
}

void HelperSupervisor::work(std::stop_token stop) {
    // This thread needs no signal; blocking them all leaves process-directed signals to the
    // threads of the browser that expect them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);

    std::unique_lock lock(mutex_);
    const auto helper_wanted = [this] { return wanted_.has_value(); };
    const auto any_work = [this] { return wanted_.has_value() || !retired_.empty(); };
    while (!stop.stop_requested()) {
        // While retired helpers are still ending, they are looked at again every few
        // milliseconds rather than waited for, so that they never hold up starting a helper.
        if (retired_.empty()) {
            work_arrived_.wait(lock, stop, any_work);
        } else {
            work_arrived_.wait_for(lock, stop, kRetiredCheckInterval, helper_wanted);
        }
        start_wanted_helper(lock);
        std::erase_if(retired_, [](ChildProcess& process) { return process.try_reap(); });
    }
    // Retired helpers still there at the end are reaped by the destructors of the members.
}

void HelperSupervisor::start_wanted_helper(std::unique_lock<std::mutex>& lock) {
    if (!wanted_) {
        return;
    }
    const std::filesystem::path path = std::move(*wanted_);
    wanted_.reset();
    starting_ = true;
    starting_path_ = path;
    lock.unlock();
    // A failed start is not kept: the caller who needs a helper starts one itself and gets the
    // error text from that attempt.
    auto started = spawn_helper(path);
    lock.lock();
    if (started && enabled_) {
        if (waiting_) {
            retire_locked(std::move(waiting_->process));
        }
        waiting_ = std::move(*started);
        waiting_path_ = path;
    } else if (started) {
        retire_locked(std::move(started->process));
    }
    starting_ = false;
    starting_done_.notify_all();
}

}  // namespace quorvex::sandbox
