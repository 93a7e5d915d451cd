#include "core/sandbox.hpp"

#include <sys/wait.h>

#include <exception>
#include <system_error>

#include "core/log.hpp"
#include "core/sandbox_exchange.hpp"
#include "core/sandbox_process.hpp"
#include "core/sandbox_protocol.hpp"
#include "core/sandbox_supervisor.hpp"

namespace quorvex::sandbox {
namespace {

constexpr std::string_view kErrorPrefix = "JavaScriptCore: ";
constexpr std::string_view kHelperName = "quorvex-script-sandbox";
constexpr std::size_t kMebibyte = std::size_t{1} << 20;

std::unexpected<std::string> error_text(std::string_view message) {
    return std::unexpected(std::string(kErrorPrefix) + std::string(message));
}

std::string duration_text(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " s";
    }
    return std::to_string(duration.count()) + " ms";
}

std::string size_text(std::size_t bytes) {
    if (bytes % kMebibyte == 0) {
        return std::to_string(bytes / kMebibyte) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

// A helper stopped by the browser: the limit it broke decides the answer, whatever it wrote.
std::unexpected<std::string> stopped_text(const Exchange& exchange, const Limits& limits) {
    switch (exchange.stopped) {
        case StopReason::time_limit:
            return error_text("script stopped: time limit of " + duration_text(limits.wall_clock) +
                              " exceeded");
        case StopReason::memory_limit:
            return error_text("script stopped: memory limit of " + size_text(limits.memory_bytes) +
                              " exceeded");
        case StopReason::answer_limit:
            return error_text("script stopped: answer longer than " +
                              size_text(limits.answer_bytes));
        case StopReason::broken_pipe_handling:
        case StopReason::none:
            break;
    }
    return error_text(exchange.failure);
}

// The answer of a helper that ended by itself, or gave a whole answer. Only a whole answer
// counts, so a helper that died half way through writing is reported as what it is.
std::expected<std::string, std::string> answer_of(const Exchange& exchange) {
    if (exchange.complete) {
        const std::string_view text =
            std::string_view(exchange.output).substr(protocol::kAnswerHeaderBytes);
        switch (exchange.output.front()) {
            case protocol::kValueTag:
                return std::string(text);
            case protocol::kErrorTag:
                return error_text(text);
            case protocol::kHelperFailureTag:
                return error_text("script helper failed: " + std::string(text));
            default:
                return error_text("script helper gave an answer that could not be read");
        }
    }
    if (const auto status = exchange.wait_status) {
        if (WIFSIGNALED(*status)) {
            const int signal = WTERMSIG(*status);
            log::host()->warn("script helper crashed (signal {})", signal);
            return error_text("script helper crashed (signal " + std::to_string(signal) + ")");
        }
        if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0) {
            return error_text("script helper failed (exit status " +
                              std::to_string(WEXITSTATUS(*status)) + ")");
        }
    }
    return error_text(exchange.output.empty()
                          ? "script helper gave no answer"
                          : "script helper gave an answer that could not be read");
}

std::expected<HelperProcess, std::string> obtain_helper(const std::filesystem::path& helper) {
    if (auto prestarted = HelperSupervisor::instance().take(helper)) {
        return std::move(*prestarted);
    }
    return spawn_helper(helper);
}

std::expected<std::string, std::string> run_in_helper(
    std::string_view code, const std::filesystem::path& helper, const Limits& limits,
    std::chrono::steady_clock::time_point received) {
    const auto deadline = received + limits.wall_clock;
    if (std::chrono::steady_clock::now() >= deadline) {
        // The call spent its whole time waiting for its turn; starting it now would only let
        // it run past its limit.
        Exchange waited;
        waited.stopped = StopReason::time_limit;
        return stopped_text(waited, limits);
    }
    auto process = obtain_helper(helper);
    if (!process) {
        return error_text(process.error());
    }
    const Exchange exchange = exchange_with_helper(*process, code, limits, deadline);
    if (!exchange.confinement.empty()) {
        log::host()->debug("script helper {} confined itself; {}", process->process.pid(),
                           exchange.confinement);
    }
    HelperSupervisor& supervisor = HelperSupervisor::instance();
    supervisor.retire(std::move(process->process));
    // The helper for the next call is asked for only now: started while this one was still
    // starting up, it would compete with it for the processor and slow both down.
    supervisor.request(helper);
    if (exchange.stopped != StopReason::none) {
        return stopped_text(exchange, limits);
    }
    return answer_of(exchange);
}

}  // namespace

std::expected<std::string, std::string> run_script(std::string_view code,
                                                   const std::filesystem::path& helper,
                                                   const Limits& limits,
                                                   std::chrono::steady_clock::time_point received) {
    try {
        return run_in_helper(code, helper, limits, received);
    } catch (const std::exception& error) {
        // Running out of memory for the answer or for a thread is the realistic case here.
        return error_text(std::string("script could not be run: ") + error.what());
    }
}

std::filesystem::path default_helper_path() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path folder = executable.parent_path();
        for (const auto& candidate :
             {folder / kHelperName, folder / QUORVEX_HELPER_FROM_EXECUTABLE / kHelperName}) {
            if (std::filesystem::is_regular_file(candidate, error)) {
                return candidate.lexically_normal();
            }
        }
    }
    return std::filesystem::path(kHelperName);
}

void set_helper_prestart(bool enabled) {
    HelperSupervisor::instance().set_enabled(enabled);
}

void prestart_helper(const std::filesystem::path& helper) {
    HelperSupervisor::instance().request(helper);
}

}  // namespace quorvex::sandbox
