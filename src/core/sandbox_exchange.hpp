#pragma once

// One conversation with a started helper: hand over the script, collect the answer, and stop
// the helper when it breaks a limit.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/sandbox.hpp"
#include "core/sandbox_process.hpp"

namespace quorvex::sandbox {

enum class StopReason {
    // The helper ended by itself; its output and wait status tell how.
    none,
    time_limit,
    memory_limit,
    answer_limit,
    // The browser could not poll or read the pipes; `failure` says why.
    broken_pipe_handling,
};

struct Exchange {
    // Everything the helper wrote on stdout after its confinement record.
    std::string output;
    // The text of the helper's confinement record; empty when it wrote none.
    std::string confinement;
    // Whether `output` holds a whole answer: header and as many bytes as the header announced.
    bool complete = false;
    StopReason stopped = StopReason::none;
    // The helper's wait status, known only when the helper ended without a whole answer and was
    // reaped to learn why; empty otherwise, or when it could not be known.
    std::optional<int> wait_status;
    std::string failure;
};

// Writes `code` to the helper's stdin while reading its stdout, so that neither side can block
// the other however large the script or the answer. Returns as soon as the answer is whole, or
// the helper broke a limit (it is then killed), or it ended without a whole answer (it is then
// reaped, for its status). A helper that is not reaped yet is left for the caller to retire.
// `deadline` is when the time limit of `limits` runs out for this call.
Exchange exchange_with_helper(HelperProcess& helper, std::string_view code, const Limits& limits,
                              std::chrono::steady_clock::time_point deadline);

}  // namespace quorvex::sandbox
