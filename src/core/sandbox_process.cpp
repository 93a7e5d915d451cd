#include "core/sandbox_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/sandbox_protocol.hpp"
#include "core/try.hpp"

namespace quorvex::sandbox {
namespace {

std::string describe_errno(std::string_view what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

class SpawnFileActions {
  public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

struct Pipe {
    files::UniqueFd read_end;
    files::UniqueFd write_end;
};

// Keeps a descriptor clear of 0, 1 and 2. If the browser had closed its own stdio, a pipe could
// get one of those numbers, and the child's dup2 steps would then overwrite each other.
std::expected<files::UniqueFd, std::string> above_stdio(files::UniqueFd fd) {
    if (fd.get() > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        return std::unexpected(describe_errno("could not move a pipe", errno));
    }
    return files::UniqueFd(moved);
}

std::expected<Pipe, std::string> make_pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return std::unexpected(describe_errno("could not create a pipe", errno));
    }
    // Both ends are owned before either is moved, so a failure to move one still closes both.
    files::UniqueFd read_end(ends[0]);
    files::UniqueFd write_end(ends[1]);
    read_end = QUORVEX_TRY(above_stdio(std::move(read_end)));
    write_end = QUORVEX_TRY(above_stdio(std::move(write_end)));
    return Pipe{std::move(read_end), std::move(write_end)};
}

// The child's stdin and stdout become the pipes; stderr goes nowhere, because the browser has no
// use for the engine's diagnostics; every other descriptor is closed, including any that other
// code in the browser left without close-on-exec.
int prepare_file_actions(SpawnFileActions& actions, const Pipe& to_child, const Pipe& from_child) {
    int error = posix_spawn_file_actions_adddup2(actions.get(), to_child.read_end.get(), 0);
    if (error == 0) {
        error = posix_spawn_file_actions_adddup2(actions.get(), from_child.write_end.get(), 1);
    }
    if (error == 0) {
        error = posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    }
    if (error == 0) {
        error = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    }
    return error;
}

// Signal dispositions and the signal mask are inherited through exec, and the calling thread may
// block or ignore signals (SIGPIPE in particular); the helper starts with the defaults instead.
// Its own process group keeps job-control signals meant for the browser's terminal away from it.
int prepare_attributes(SpawnAttributes& attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    int error = posix_spawnattr_setsigmask(attributes.get(), &none);
    if (error == 0) {
        error = posix_spawnattr_setsigdefault(attributes.get(), &all);
    }
    if (error == 0) {
        error = posix_spawnattr_setpgroup(attributes.get(), 0);
    }
    if (error == 0) {
        error = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK |
                                                               POSIX_SPAWN_SETSIGDEF |
                                                               POSIX_SPAWN_SETPGROUP);
    }
    return error;
}

std::expected<files::UniqueFd, std::string> open_memory_statistics(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/statm";
    auto fd = files::open_file(path, O_RDONLY);
    if (!fd) {
        return std::unexpected("could not watch the memory of the script helper: " + fd.error());
    }
    return fd;
}

}  // namespace

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
        status_ = other.status_;
    }
    return *this;
}

void ChildProcess::record(pid_t waited, int status) {
    // ECHILD means the process was reaped elsewhere: it has ended, with a status nobody kept.
    status_ = waited == pid_ ? std::optional<int>(status) : std::nullopt;
    pid_ = -1;
}

bool ChildProcess::try_reap() {
    if (reaped()) {
        return true;
    }
    int status = 0;
    pid_t waited = waitpid(pid_, &status, WNOHANG);
    while (waited < 0 && errno == EINTR) {
        waited = waitpid(pid_, &status, WNOHANG);
    }
    if (waited == 0) {
        return false;
    }
    record(waited, status);
    return true;
}

void ChildProcess::kill() noexcept {
    if (!reaped()) {
        ::kill(pid_, SIGKILL);
    }
}

void ChildProcess::kill_and_reap() noexcept {
    if (reaped()) {
        return;
    }
    kill();
    int status = 0;
    pid_t waited = waitpid(pid_, &status, 0);
    while (waited < 0 && errno == EINTR) {
        waited = waitpid(pid_, &status, 0);
    }
    record(waited, status);
}

std::expected<HelperProcess, std::string> spawn_helper(const std::filesystem::path& helper) {
    Pipe to_child = QUORVEX_TRY(make_pipe());
    Pipe from_child = QUORVEX_TRY(make_pipe());
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (const int error = prepare_file_actions(actions, to_child, from_child); error != 0) {
        return std::unexpected(describe_errno("could not prepare the script helper", error));
    }
    if (const int error = prepare_attributes(attributes); error != 0) {
        return std::unexpected(describe_errno("could not prepare the script helper", error));
    }

    std::string program = helper.string();
    std::string option(protocol::kParentPidOption);
    std::string parent = std::to_string(getpid());
    char* arguments[] = {program.data(), option.data(), parent.data(), nullptr};
    char* environment[] = {nullptr};
    pid_t pid = -1;
    const bool search_path = program.find('/') == std::string::npos;
    const int error = (search_path ? posix_spawnp : posix_spawn)(
        &pid, program.c_str(), actions.get(), attributes.get(), arguments, environment);
    if (error != 0) {
        return std::unexpected(
            describe_errno("script helper could not be started: " + program, error));
    }

    // The process is owned before anything else can fail, so that a failure below kills it.
    HelperProcess started{ChildProcess(pid), std::move(to_child.write_end),
                          std::move(from_child.read_end), files::UniqueFd()};
    started.memory_statistics = QUORVEX_TRY(open_memory_statistics(pid));
    return started;
}

std::optional<std::size_t> resident_bytes(const files::UniqueFd& memory_statistics) {
    // statm is regenerated on every read from its start, so one open descriptor serves all
    // samples. Its first two fields are the total and the resident size, in pages.
    char text[128];
    const ssize_t length = pread(memory_statistics.get(), text, sizeof text - 1, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    const char* end = text + length;
    const char* space = std::find(static_cast<const char*>(text), end, ' ');
    std::size_t resident_pages = 0;
    if (space == end || std::from_chars(space + 1, end, resident_pages).ec != std::errc{}) {
        return std::nullopt;
    }
    return resident_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace quorvex::sandbox
