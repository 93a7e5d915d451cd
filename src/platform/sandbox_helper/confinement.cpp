#include "confinement.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace quorvex::sandbox_helper {
namespace {

// At most this many threads in the helper's own user namespace. The engine starts a few for its
// collector and its JIT; a script cannot start any.
constexpr rlim_t kMaxThreads = 64;

// ---- Landlock --------------------------------------------------------------------------------
//
// The system's header may be older than the kernel, so the access rights of later versions of
// the interface are spelled out here; the kernel's version decides which are used.

constexpr std::uint64_t kFsRightsV1 = (1ULL << 13) - 1;  // execute .. make symlink
constexpr std::uint64_t kFsRefer = 1ULL << 13;           // version 2
constexpr std::uint64_t kFsTruncate = 1ULL << 14;        // version 3
constexpr std::uint64_t kFsIoctlDevice = 1ULL << 15;     // version 5
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;         // version 4
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;      // version 4
constexpr std::uint64_t kScopeAbstractUnix = 1ULL << 0;  // version 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;        // version 6

// The ruleset attributes as the newest interface this code knows lays them out; older kernels
// are given the leading part that they know.
struct RulesetAttributes {
    std::uint64_t handled_access_fs = 0;
    std::uint64_t handled_access_net = 0;
    std::uint64_t scoped = 0;
};

std::uint64_t handled_file_rights(long abi) {
    std::uint64_t rights = kFsRightsV1;
    if (abi >= 2) {
        rights |= kFsRefer;
    }
    if (abi >= 3) {
        rights |= kFsTruncate;
    }
    if (abi >= 5) {
        rights |= kFsIoctlDevice;
    }
    return rights;
}

std::size_t attributes_size(long abi) {
    if (abi >= 6) {
        return sizeof(RulesetAttributes);
    }
    if (abi >= 4) {
        return offsetof(RulesetAttributes, scoped);
    }
    return offsetof(RulesetAttributes, handled_access_net);
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Lets the engine read `path` (a file, or everything beneath a folder) once the ruleset is in
// force. A path that does not exist here is skipped: the engine then does without it.
void allow_reading(int ruleset, const char* path, bool folder) {
    const Descriptor target(open(path, O_PATH | O_CLOEXEC));
    if (target.get() < 0) {
        return;
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | (folder ? LANDLOCK_ACCESS_FS_READ_DIR : 0);
    rule.parent_fd = target.get();
    syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
}

// ---- seccomp ---------------------------------------------------------------------------------

// What JavaScriptCore does while it runs a script, collects garbage and compiles on its JIT
// threads, and what the helper needs to read its script, write its answer and exit. Found by
// tracing the helper over the sandbox's tests and scripts that exercise the JIT, the collector,
// regular expressions, Intl, dates and large allocations.
constexpr std::array kAllowedCalls = {
    // Memory: the heap, the JIT's executable pages, the collector's returning of pages.
    SCMP_SYS(brk),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(mprotect),
    SCMP_SYS(madvise),
    SCMP_SYS(membarrier),
    // Threads and their synchronisation.
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(get_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(set_tid_address),
    SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(sched_setscheduler),
    SCMP_SYS(sched_getscheduler),
    SCMP_SYS(sched_getparam),
    SCMP_SYS(sched_get_priority_max),
    SCMP_SYS(sched_get_priority_min),
    SCMP_SYS(getcpu),
    SCMP_SYS(gettid),
    SCMP_SYS(getpid),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    // Signals: the collector stops threads with a signal to scan their stacks.
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(rt_sigsuspend),
    SCMP_SYS(rt_sigtimedwait),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(restart_syscall),
    // Time and the figures the engine sizes its heap by.
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(getrusage),
    SCMP_SYS(sysinfo),
    SCMP_SYS(getrandom),
    // Descriptors that are already open: the pipes, and the engine's own.
    SCMP_SYS(read),
    SCMP_SYS(write),
    SCMP_SYS(readv),
    SCMP_SYS(writev),
    SCMP_SYS(pread64),
    SCMP_SYS(lseek),
    SCMP_SYS(close),
};

struct ArgumentRule {
    int call;
    std::vector<scmp_arg_cmp> conditions;
};

// The library's own condition macros are C compound literals, which C++ does not have.
scmp_arg_cmp argument_equals(unsigned argument, scmp_datum_t value) {
    return scmp_arg_cmp{argument, SCMP_CMP_EQ, value, 0};
}

scmp_arg_cmp argument_has_bits(unsigned argument, scmp_datum_t bits) {
    return scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, bits, bits};
}

bool add_rules(scmp_filter_ctx filter) {
    for (const int call : kAllowedCalls) {
        if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0) {
            return false;
        }
    }
    const pid_t self = getpid();
    // Each rule allows the call only when every one of its conditions holds.
    const ArgumentRule narrowed[] = {
        // New threads, never new processes.
        {SCMP_SYS(clone), {argument_has_bits(0, CLONE_THREAD)}},
        // Signals to this process's own threads only.
        {SCMP_SYS(tgkill), {argument_equals(0, static_cast<scmp_datum_t>(self))}},
        // Thread names.
        {SCMP_SYS(prctl), {argument_equals(0, PR_SET_NAME)}},
        {SCMP_SYS(prctl), {argument_equals(0, PR_GET_NAME)}},
        // Reading this process's own limits; raising them is refused.
        {SCMP_SYS(prlimit64), {argument_equals(0, 0), argument_equals(2, 0)}},
        // Flags of open descriptors; duplicating one is refused.
        {SCMP_SYS(fcntl), {argument_equals(1, F_GETFD)}},
        {SCMP_SYS(fcntl), {argument_equals(1, F_SETFD)}},
        {SCMP_SYS(fcntl), {argument_equals(1, F_GETFL)}},
        {SCMP_SYS(fcntl), {argument_equals(1, F_SETFL)}},
    };
    for (const ArgumentRule& rule : narrowed) {
        if (seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, rule.call,
                                   static_cast<unsigned>(rule.conditions.size()),
                                   rule.conditions.data()) != 0) {
            return false;
        }
    }
    // The C library starts threads with clone3 and falls back to clone when the kernel does not
    // know it; clone3 passes its flags in memory, where no filter can read them.
    return seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
}

}  // namespace

void Confinement::took_effect(std::string what) {
    taken_.push_back(std::move(what));
}

void Confinement::unavailable(std::string what, int error_number) {
    missing_.push_back(std::move(what) + " (" + std::strerror(error_number) + ")");
}

void Confinement::before_engine() {
    clear_environment();
    close_inherited_descriptors();
    enter_namespaces();
    limit_resources();
    set_no_new_privileges();
    restrict_file_access();
    drop_capabilities();
}

void Confinement::before_script() {
    limit_descriptors();
    filter_system_calls();
}

std::string Confinement::report() const {
    std::string text = "took effect:";
    for (const std::string& what : taken_) {
        text += " " + what + ",";
    }
    if (!taken_.empty()) {
        text.pop_back();
    }
    if (!missing_.empty()) {
        text += "; unavailable:";
        for (const std::string& what : missing_) {
            text += " " + what + ",";
        }
        text.pop_back();
    }
    return text;
}

// clearenv leaves `environ` null, and the engine walks it without a check when it looks for its
// own options; an empty list is what it expects.
void Confinement::clear_environment() {
    static char* empty_environment[] = {nullptr};
    if (clearenv() != 0) {
        unavailable("environment cleared", errno);
        return;
    }
    environ = empty_environment;
    took_effect("environment cleared");
}

void Confinement::close_inherited_descriptors() {
    if (close_range(STDERR_FILENO + 1, ~0U, 0) == 0) {
        took_effect("inherited descriptors closed");
    } else {
        unavailable("inherited descriptors closed", errno);
    }
}

// A new user namespace makes the helper nobody to the rest of the system and gives it a count
// of threads of its own; a new network namespace leaves it with no network at all. Where user
// namespaces are not allowed, a privileged helper can still leave the network.
void Confinement::enter_namespaces() {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        own_user_namespace_ = true;
        took_effect("user and network namespaces");
        return;
    }
    const int user_error = errno;
    if (unshare(CLONE_NEWNET) == 0) {
        took_effect("network namespace");
        unavailable("user namespace", user_error);
        return;
    }
    unavailable("user and network namespaces", user_error);
}

// No regular file may grow: writing one raises SIGXFSZ. The thread limit counts the helper's
// own threads only inside its own user namespace; outside one it would count every process of
// the user, so it is left to the seccomp filter there.
void Confinement::limit_resources() {
    const rlimit no_file_size{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &no_file_size) == 0) {
        took_effect("file size limit 0");
    } else {
        unavailable("file size limit", errno);
    }
    if (!own_user_namespace_) {
        return;
    }
    const rlimit threads{kMaxThreads, kMaxThreads};
    if (setrlimit(RLIMIT_NPROC, &threads) == 0) {
        took_effect("thread limit " + std::to_string(kMaxThreads));
    } else {
        unavailable("thread limit", errno);
    }
}

void Confinement::set_no_new_privileges() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
        no_new_privileges_ = true;
        took_effect("no_new_privs");
    } else {
        unavailable("no_new_privs", errno);
    }
}

// Every kind of file access is refused except reading the few files the engine reads while it
// starts: the random source, the processor count and its own memory figures. TCP is refused
// too, and signals and abstract sockets cannot reach past the helper, where the kernel knows how.
void Confinement::restrict_file_access() {
    const long abi =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        unavailable("landlock", errno);
        return;
    }
    RulesetAttributes attributes;
    attributes.handled_access_fs = handled_file_rights(abi);
    attributes.handled_access_net = kNetBindTcp | kNetConnectTcp;
    attributes.scoped = kScopeAbstractUnix | kScopeSignal;
    const Descriptor ruleset(static_cast<int>(
        syscall(SYS_landlock_create_ruleset, &attributes, attributes_size(abi), 0)));
    if (ruleset.get() < 0) {
        unavailable("landlock", errno);
        return;
    }
    allow_reading(ruleset.get(), "/dev/urandom", false);
    allow_reading(ruleset.get(), "/sys/devices/system/cpu", true);
    // /proc/self resolves to this process's own folder, and only that folder is allowed.
    allow_reading(ruleset.get(), "/proc/self", true);
    if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
        unavailable("landlock", errno);
        return;
    }
    took_effect("landlock version " + std::to_string(abi));
}

// Inside its own user namespace the helper holds every capability there; it needs none.
void Confinement::drop_capabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> none{};
    if (syscall(SYS_capset, &header, none.data()) == 0) {
        took_effect("capabilities dropped");
    } else {
        unavailable("capabilities dropped", errno);
    }
}

// The engine keeps a few descriptors of its own open (its random source, its memory figures);
// past the highest of them no descriptor can be made.
void Confinement::limit_descriptors() {
    int highest = STDERR_FILENO;
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent* entry = readdir(folder)) {
            const int fd = std::atoi(entry->d_name);
            if (fd != own && fd > highest) {
                highest = fd;
            }
        }
        closedir(folder);
    }
    const rlimit descriptors{static_cast<rlim_t>(highest) + 1, static_cast<rlim_t>(highest) + 1};
    if (setrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
        took_effect("descriptor limit " + std::to_string(highest + 1));
    } else {
        unavailable("descriptor limit", errno);
    }
}

// Every system call not on the list fails with EPERM; the filter binds every thread the engine
// has started, and any it starts later.
void Confinement::filter_system_calls() {
    if (!no_new_privileges_) {
        unavailable("seccomp", EPERM);
        return;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr) {
        unavailable("seccomp", ENOMEM);
        return;
    }
    int error = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    if (error == 0) {
        error = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    }
    if (error == 0 && !add_rules(filter)) {
        error = -EINVAL;
    }
    if (error == 0) {
        error = seccomp_load(filter);
    }
    seccomp_release(filter);
    if (error == 0) {
        took_effect("seccomp");
    } else {
        unavailable("seccomp", -error);
    }
}

}  // namespace quorvex::sandbox_helper
