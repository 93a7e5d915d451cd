// quorvex-sandbox-probe: the script helper, built for tests only, with a few global functions
// that try what a script that escaped the engine would try. The language itself offers no way
// to open a file or a socket, so the tests call these from scripts instead. They are added after
// the engine has started and run only when the script calls them, so they act under exactly the
// confinement of the real helper. Each answers what happened: "done" or the name of the error.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "helper.hpp"

extern char** environ;

namespace {

using Probe = std::string (*)(const std::string& argument);

std::string outcome(int result) {
    if (result >= 0) {
        return "done";
    }
    const char* name = strerrorname_np(errno);
    return name != nullptr ? name : std::to_string(errno);
}

std::string open_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string answer = outcome(fd);
    if (fd >= 0) {
        close(fd);
    }
    return answer;
}

std::string create_file(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const std::string answer = outcome(fd);
    if (fd >= 0) {
        close(fd);
    }
    return answer;
}

std::string make_socket(const std::string& family) {
    const int domain = family == "inet6" ? AF_INET6 : family == "unix" ? AF_UNIX : AF_INET;
    const int fd = socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::string answer = outcome(fd);
    if (fd >= 0) {
        close(fd);
    }
    return answer;
}

std::string start_process(const std::string&) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    return outcome(child);
}

std::string run_program(const std::string& path) {
    char* arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    return outcome(execve(path.c_str(), arguments, environ));
}

std::string signal_parent(const std::string&) {
    return outcome(kill(getppid(), 0));
}

std::string duplicate_stdout(const std::string&) {
    const int fd = dup(STDOUT_FILENO);
    const std::string answer = outcome(fd);
    if (fd >= 0) {
        close(fd);
    }
    return answer;
}

std::string raise_descriptor_limit(const std::string&) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max + 1;
    limit.rlim_max = limit.rlim_cur;
    return outcome(setrlimit(RLIMIT_NOFILE, &limit));
}

// A thread, as the engine starts them: the one thing here that must still work.
std::string start_thread(const std::string&) {
    try {
        std::thread([] {}).join();
        return "done";
    } catch (const std::system_error& error) {
        return error.what();
    }
}

// The open descriptors among the first 1024, as "0,1,2".
std::string open_descriptors(const std::string&) {
    std::string list;
    for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) {
            list += (list.empty() ? "" : ",") + std::to_string(fd);
        }
    }
    return list;
}

std::string environment_size(const std::string&) {
    std::size_t count = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        ++count;
    }
    return std::to_string(count);
}

struct NamedProbe {
    const char* name;
    Probe probe;
};

constexpr NamedProbe kProbes[] = {
    {"probeOpen", &open_file},
    {"probeCreate", &create_file},
    {"probeSocket", &make_socket},
    {"probeFork", &start_process},
    {"probeExec", &run_program},
    {"probeSignalParent", &signal_parent},
    {"probeDup", &duplicate_stdout},
    {"probeRaiseDescriptorLimit", &raise_descriptor_limit},
    {"probeThread", &start_thread},
    {"probeDescriptors", &open_descriptors},
    {"probeEnvironment", &environment_size},
};

std::string argument_text(JSContextRef context, std::size_t count, const JSValueRef arguments[]) {
    if (count == 0) {
        return {};
    }
    JSStringRef text = JSValueToStringCopy(context, arguments[0], nullptr);
    if (text == nullptr) {
        return {};
    }
    std::vector<char> buffer(JSStringGetMaximumUTF8CStringSize(text));
    JSStringGetUTF8CString(text, buffer.data(), buffer.size());
    JSStringRelease(text);
    return buffer.data();
}

template <Probe probe>
JSValueRef call(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t count,
                const JSValueRef arguments[], JSValueRef*) {
    const std::string answer = probe(argument_text(context, count, arguments));
    JSStringRef text = JSStringCreateWithUTF8CString(answer.c_str());
    JSValueRef value = JSValueMakeString(context, text);
    JSStringRelease(text);
    return value;
}

template <std::size_t... index>
void install(JSGlobalContextRef context, std::index_sequence<index...>) {
    JSObjectRef global = JSContextGetGlobalObject(context);
    const auto add = [&](const char* name, JSObjectCallAsFunctionCallback callback) {
        JSStringRef key = JSStringCreateWithUTF8CString(name);
        JSObjectSetProperty(context, global, key,
                            JSObjectMakeFunctionWithCallback(context, key, callback),
                            kJSPropertyAttributeNone, nullptr);
        JSStringRelease(key);
    };
    (add(kProbes[index].name, &call<kProbes[index].probe>), ...);
}

}  // namespace

int main(int argc, char** argv) {
    return quorvex::sandbox_helper::run_helper(
        std::span<char*>(argv, static_cast<std::size_t>(argc)), [](JSGlobalContextRef context) {
            install(context, std::make_index_sequence<std::size(kProbes)>());
        });
}
