#include "platform/web_process_sandbox.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "core/log.hpp"

extern char** environ;

namespace quorvex::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Long enough for a slow, busy machine (a bubblewrap run takes about 50 ms here); short enough
// that a hanging bubblewrap does not hold up the browser's start for long.
constexpr auto kTryTimeout = 2s;

// Waits for `pid` until `deadline`; kills it when it is late. Answers its wait status, if it
// ended by itself.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    auto pause = 100us;
    while (true) {
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            return status;
        }
        if (waited < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, 5ms);
    }
}

}  // namespace

SandboxSupport try_bubblewrap(const std::filesystem::path& bubblewrap,
                              const std::filesystem::path& dbus_proxy,
                              std::chrono::milliseconds timeout) {
    for (const auto& program : {bubblewrap, dbus_proxy}) {
        if (access(program.c_str(), X_OK) != 0) {
            return {false, program.string() + " is missing (" + std::strerror(errno) + ")"};
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {bubblewrap.string(),
                                      "--unshare-all",
                                      "--die-with-parent",
                                      "--ro-bind",
                                      "/",
                                      "/",
                                      "--proc",
                                      "/proc",
                                      "--dev",
                                      "/dev",
                                      "true"};
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, bubblewrap.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return {false,
                bubblewrap.string() + " could not be started (" + std::strerror(error) + ")"};
    }
    const auto status = wait_until(pid, Clock::now() + timeout);
    if (!status) {
        return {false, bubblewrap.string() + " did not finish in time"};
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        return {false, bubblewrap.string() + " cannot make a sandbox here"};
    }
    return {true, ""};
}

const SandboxSupport& web_process_sandbox_support() {
    static const SandboxSupport support = [] {
        const auto started = Clock::now();
        SandboxSupport tried = try_bubblewrap(kBubblewrap, kDbusProxy, kTryTimeout);
        log::host()->debug(
            "trying the web process sandbox took {} ms",
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
        return tried;
    }();
    return support;
}

}  // namespace quorvex::platform
