#pragma once

// Owners for the operating-system resources of one script helper: its pipes and its process.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/files.hpp"

namespace quorvex::sandbox {

// A child process that is killed and reaped when its owner goes, so that no helper outlives the
// call that started it and none is left as a zombie. The process id is only ever signalled before
// it is reaped, while it cannot yet name another process.
class ChildProcess {
  public:
    ChildProcess() = default;
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill_and_reap(); }

    pid_t pid() const { return pid_; }
    bool reaped() const { return pid_ < 0; }
    // The wait status once reaped; empty when unknown (someone else reaped the process, for
    // example because the browser ignores SIGCHLD).
    std::optional<int> status() const { return status_; }

    // Reaps the process if it has ended; true when it has, false while it still runs.
    bool try_reap();
    // Sends SIGKILL, unless the process was reaped already.
    void kill() noexcept;
    void kill_and_reap() noexcept;

  private:
    void record(pid_t waited, int status);

    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A started helper: its stdin (the browser writes the script there), its stdout (the browser
// reads the answer there) and its /proc statm file, read to watch its memory. The process is
// declared first so that it is destroyed last, after its pipes are closed.
struct HelperProcess {
    ChildProcess process;
    files::UniqueFd input;
    files::UniqueFd output;
    files::UniqueFd memory_statistics;
};

// Starts the helper with its stdin and stdout on fresh pipes, stderr on /dev/null, no other file
// descriptor, an empty environment, default signal handling and a process group of its own. A
// path without a slash is looked up in PATH. Safe in a multithreaded process: posix_spawn runs
// nothing but async-signal-safe steps between fork and exec, and every descriptor this side keeps
// is close-on-exec.
std::expected<HelperProcess, std::string> spawn_helper(const std::filesystem::path& helper);

// Resident memory of the process whose statm file this is; empty when it cannot be read.
std::optional<std::size_t> resident_bytes(const files::UniqueFd& memory_statistics);

}  // namespace quorvex::sandbox
