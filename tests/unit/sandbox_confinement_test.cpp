// The script helper confines itself before it reads a script. These tests look at a running
// helper from outside (/proc), and at what a script could do if it escaped the engine, through
// the test build of the helper, whose probe functions make the system calls such a script would.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sandbox.hpp"
#include "core/sandbox_process.hpp"
#include "core/sandbox_protocol.hpp"
#include "temp_files.hpp"

namespace quorvex::sandbox {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kHelper = QUORVEX_SANDBOX_HELPER;
const fs::path kProbe = QUORVEX_SANDBOX_PROBE;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of one "Name:\tvalue" line of a /proc status file.
std::string status_field(const std::string& status, const std::string& name) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name + ":")) {
            const auto value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "<missing>";
}

// Reads the helper's records (tag, length, text) from its output, one at a time.
class RecordReader {
  public:
    explicit RecordReader(int fd) : fd_(fd) {}

    // The next whole record, waiting at most `timeout` for it.
    std::optional<std::pair<char, std::string>> next(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (bytes_.size() >= protocol::kAnswerHeaderBytes) {
                const auto length = protocol::decode_length(std::string_view(bytes_).substr(1));
                const std::size_t whole = protocol::kAnswerHeaderBytes + length;
                if (bytes_.size() >= whole) {
                    std::pair record{bytes_[0],
                                     bytes_.substr(protocol::kAnswerHeaderBytes, length)};
                    bytes_.erase(0, whole);
                    return record;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd watched{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t count = read(fd_, buffer, sizeof buffer);
            if (count <= 0) {
                return std::nullopt;
            }
            bytes_.append(buffer, static_cast<std::size_t>(count));
        }
    }

  private:
    int fd_;
    std::string bytes_;
};

std::string error_of(const std::expected<std::string, std::string>& answer) {
    return answer ? "no error; the answer was " + *answer : answer.error();
}

TEST(SandboxConfinement, AWaitingHelperHasNoNewPrivilegesAndASeccompFilterOnEveryThread) {
    auto helper = spawn_helper(kHelper);
    ASSERT_TRUE(helper.has_value()) << helper.error();
    // The record comes once the helper has confined itself, right before it reads a script.
    RecordReader output(helper->output.get());
    const auto record = output.next(10s);
    ASSERT_TRUE(record.has_value()) << "the helper wrote no confinement record";
    EXPECT_EQ(record->first, protocol::kConfinementTag);
    const std::string& report = record->second;
    for (const char* measure : {"environment cleared", "inherited descriptors closed",
                                "no_new_privs", "file size limit 0", "seccomp"}) {
        SCOPED_TRACE(measure);
        EXPECT_NE(report.find(measure), std::string::npos) << report;
    }

    const fs::path process = "/proc/" + std::to_string(helper->process.pid());
    const std::string status = read_text(process / "status");
    EXPECT_EQ(status_field(status, "NoNewPrivs"), "1");
    EXPECT_EQ(status_field(status, "Seccomp"), "2");
    EXPECT_EQ(status_field(status, "CapEff"), "0000000000000000");
    // The engine's own threads were started before the filter; it binds them all the same.
    int threads = 0;
    for (const auto& task : fs::directory_iterator(process / "task")) {
        SCOPED_TRACE(task.path().string());
        EXPECT_EQ(status_field(read_text(task.path() / "status"), "Seccomp"), "2");
        ++threads;
    }
    EXPECT_GE(threads, 1);
    // Where the report says the helper left this process's namespaces, it really did.
    for (const auto& [measure, kind] :
         {std::pair{"user and network namespaces", "user"},
          std::pair{"user and network namespaces", "net"}, std::pair{"network namespace", "net"}}) {
        if (report.find(measure) == std::string::npos) {
            continue;
        }
        SCOPED_TRACE(kind);
        EXPECT_NE(fs::read_symlink(process / "ns" / kind),
                  fs::read_symlink(fs::path("/proc/self/ns") / kind));
    }
}

TEST(SandboxConfinement, AScriptCanReachNoFileSocketProcessOrSignal) {
    test::TempDir temp("quorvex-confinement");
    const fs::path created = temp.path() / "made-by-a-script";
    // The probes answer a text, shown between quotes like every string.
    const auto refused = [](const char* error) { return "\"" + std::string(error) + "\""; };
    struct Case {
        std::string code;
        std::string answer;
    };
    const Case cases[] = {
        {"probeOpen('/etc/passwd')", refused("EPERM")},
        {"probeOpen('/proc/self/status')", refused("EPERM")},
        {"probeOpen('/dev/urandom')", refused("EPERM")},
        {"probeCreate('" + created.string() + "')", refused("EPERM")},
        {"probeSocket('inet')", refused("EPERM")},
        {"probeSocket('inet6')", refused("EPERM")},
        {"probeSocket('unix')", refused("EPERM")},
        {"probeFork()", refused("EPERM")},
        {"probeExec('/bin/true')", refused("EPERM")},
        {"probeSignalParent()", refused("EPERM")},
        {"probeDup()", refused("EPERM")},
        {"probeRaiseDescriptorLimit()", refused("EPERM")},
        // What the engine needs still works: the filter is an allow-list, not a wall.
        {"probeThread()", "\"done\""},
        {"probeEnvironment()", "\"0\""},
        {"6 * 7", "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto answer = run_script(c.code, kProbe);
        EXPECT_EQ(answer.value_or("error: " + error_of(answer)), c.answer);
    }
    EXPECT_FALSE(fs::exists(created));
}

// Started the careless way, with a descriptor and a variable of the browser left open to it, the
// helper still drops both before the engine starts.
TEST(SandboxConfinement, InheritedDescriptorsAndEnvironmentAreDropped) {
    int to_child[2];
    int from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    constexpr int kLeaked = 57;
    ASSERT_EQ(dup2(to_child[0], kLeaked), kLeaked);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::string program = kProbe.string();
    char* arguments[] = {program.data(), nullptr};
    std::string secret = "QUORVEX_SECRET=leaked";
    char* environment[] = {secret.data(), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    close(kLeaked);
    close(to_child[0]);
    close(from_child[1]);
    ASSERT_EQ(spawned, 0);

    const std::string code = "probeDescriptors() + ' ' + probeEnvironment()";
    const std::string request = protocol::encode_length(code.size()) + code;
    EXPECT_EQ(write(to_child[1], request.data(), request.size()),
              static_cast<ssize_t>(request.size()));
    RecordReader output(from_child[0]);
    const auto report = output.next(10s);
    const auto answer = output.next(10s);
    close(to_child[1]);
    close(from_child[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    ASSERT_TRUE(report.has_value() && answer.has_value());
    EXPECT_EQ(answer->first, protocol::kValueTag) << answer->second;
    const std::string text = answer->second;
    const std::string descriptors = text.substr(1, text.find(' ') - 1);
    EXPECT_EQ(text.substr(text.find(' ') + 1), "0\"");
    std::istringstream list(descriptors);
    for (std::string fd; std::getline(list, fd, ',');) {
        EXPECT_NE(fd, std::to_string(kLeaked)) << "open descriptors: " << descriptors;
    }
}

}  // namespace
}  // namespace quorvex::sandbox
