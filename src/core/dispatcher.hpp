#pragma once

// The single command dispatcher: one table row per command, matched by exact name in table
// order. Each row says where its handler runs; the handler decodes and checks its arguments
// before it acts, and answers a JSON value or an error text.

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
};

struct CommandRow {
    std::string_view name;
    Runs runs;
    std::function<CommandResult(const nlohmann::json& args)> handler;
};

// Receives the answer of one call, exactly once, on whichever thread finished the call.
using Reply = std::move_only_function<void(CommandResult)>;

class Dispatcher {
  public:
    Dispatcher(std::vector<CommandRow> table, WorkerPool& pool);

    // False for a name that is not in the table: the reply is then left untouched, for the
    // caller to answer. Otherwise the reply is taken and called exactly once: at once for
    // commands that run on the calling thread, later for the others (with an error if the pool
    // is already stopping).
    bool dispatch(std::string_view name, nlohmann::json args, Reply&& reply);

    std::vector<std::string_view> names() const;

  private:
    std::vector<CommandRow> table_;
    WorkerPool& pool_;
};

// The text a page receives for a name that no row matches.
std::string unknown_command_error(std::string_view name);

}  // namespace quorvex
