#pragma once

// The dispatcher for everything a page may call: one table row per operation, matched by exact
// name in table order. The host keeps two tables, the commands and the framework operations
// (window, dialog, shell, os), both dispatched here. Each row says where its handler runs and
// who may call it; the handler decodes and checks its arguments before it acts, and answers a
// JSON value or an error text.

#include <chrono>
#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_result.hpp"
#include "core/worker_pool.hpp"

namespace quorvex {

enum class Runs {
    kCallingThread,  // at once, inside dispatch (the main thread for page calls)
    kWorker,         // as a task on the worker pool; answers when it finishes
    // As a task on the small pool of helper workers, in the order the calls arrived: for
    // handlers that spend their time waiting for another process. However many such calls
    // wait, the workers that tab and navigation commands need stay free.
    kHelperWorker,
};

// Who may call a row. The bridge admits only frames of the page origin to begin with; some
// operations are further kept to the shell page, which lives in the main window, and the key
// store to the pages that use it.
enum class Callers {
    kAnyPage,
    kShellWindow,
    kAiPage,
    kAiOrSelfTestPage,
};

// The page that made a call: the label of the window it lives in, and the embedded page that
// window shows (its path below the page origin, "ai.html"; empty for anything else). The
// dispatcher adds when the call arrived, so that a handler's time limit can cover the time the
// call spent waiting.
struct Caller {
    std::string label;
    std::string page;
    std::chrono::steady_clock::time_point received{};
};

struct CommandRow {
    using Handler = std::function<CommandResult(const nlohmann::json& args, const Caller& caller)>;

    // Most handlers only need their arguments; those that act on the caller's own window take
    // the caller too.
    template <typename Body>
    requires std::invocable<Body, const nlohmann::json&, const Caller&> ||
        std::invocable<Body, const nlohmann::json&>
        CommandRow(std::string_view row_name, Runs where, Body body,
                   Callers who = Callers::kAnyPage)
        : name(row_name), runs(where), callers(who), handler(adapt(std::move(body))) {}

    std::string_view name;
    Runs runs;
    Callers callers;
    Handler handler;

  private:
    template <typename Body>
    static Handler adapt(Body body) {
        if constexpr (std::invocable<Body, const nlohmann::json&, const Caller&>) {
            return body;
        } else {
            return [body = std::move(body)](const nlohmann::json& args, const Caller&) {
                return body(args);
            };
        }
    }
};

// Receives the answer of one call, exactly once, on whichever thread finished the call.
using Reply = std::move_only_function<void(CommandResult)>;

class Dispatcher {
  public:
    // Rows that run on a helper worker use `helper_pool`, or `pool` when there is none.
    Dispatcher(std::vector<CommandRow> table, WorkerPool& pool, WorkerPool* helper_pool = nullptr);

    // False for a name that is not in the table: the reply is then left untouched, for the
    // caller to answer. Otherwise the reply is taken and called exactly once: at once for rows
    // that run on the calling thread or that this caller may not use, later for the others
    // (with an error if the pool is already stopping).
    bool dispatch(std::string_view name, nlohmann::json args, Reply&& reply,
                  const Caller& caller = {});

    std::vector<std::string_view> names() const;

  private:
    std::vector<CommandRow> table_;
    WorkerPool& pool_;
    WorkerPool& helper_pool_;
};

// The text a page receives for a command name that no row matches.
std::string unknown_command_error(std::string_view name);

// The text a page receives for a framework operation that no row matches.
std::string unknown_operation_error(std::string_view name);

}  // namespace quorvex
