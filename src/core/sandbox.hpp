#pragma once

// The JavaScript sandbox behind script_execute. Each script runs in a fresh JavaScriptCore
// context inside a short-lived helper process (quorvex-script-sandbox), so that a script that
// never ends, allocates without end or crashes the engine is stopped by killing that process and
// never touches the browser. Nothing survives from one script to the next.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex::sandbox {

struct Limits {
    // From the moment the call was received to the answer: the time it waited for its turn,
    // and for a helper the call had to start itself, its start-up (tens of milliseconds), are
    // included.
    std::chrono::milliseconds wall_clock{5000};
    // The most resident memory the helper may use, the engine's own start-up (about 25 MiB)
    // included. It is sampled every 10 ms, so a fast-growing script may pass it by what it
    // allocates in that time before it is stopped.
    std::size_t memory_bytes = std::size_t{1} << 30;
    // The longest answer accepted, so that a script cannot make the browser hold an arbitrarily
    // large text.
    std::size_t answer_bytes = std::size_t{64} << 20;
};

// Runs `code` in a fresh helper process and answers the display text of its completion value, or
// an error text starting "JavaScriptCore: " for a script error (the display text of what was
// thrown), a limit hit, a crash of the helper or a failure to start it. Blocks until then; safe
// to call from several threads at once. Call it from a worker thread, never the UI thread.
// `received` is when the call came in, which the time limit counts from; a call whose time is
// already up when it gets here is answered with the time-limit error without being run.
std::expected<std::string, std::string> run_script(
    std::string_view code, const std::filesystem::path& helper, const Limits& limits = {},
    std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now());

// The helper beside the running executable (a build folder), else the installed one, found
// from the installed executable; otherwise the bare name, which is then looked up in PATH.
std::filesystem::path default_helper_path();

// Starting the helper costs more than most scripts take to run (the engine's libraries and its
// global object, about 30 ms here), so run_script keeps one helper started ahead of need: when a
// call ends, a new helper is started, and the next call with the same helper path takes it
// ready. Each prestarted helper still serves a single script. This is on by default; turning it off
// ends the waiting helper (about 25 MiB of memory), and each call then pays the start-up itself.
void set_helper_prestart(bool enabled);

// Starts a helper ahead of the first script (only when prestart is on), so that even the first
// call finds one ready.
void prestart_helper(const std::filesystem::path& helper);

}  // namespace quorvex::sandbox
