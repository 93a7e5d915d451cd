/*
 * Routes a named page call to its table row and answers through the caller's reply. dispatch finds
 * the row, stamps the arrival time, and checks the caller against the row's Callers value. It then
 * answers a refusal, runs the handler at once, or posts it to the worker or helper pool. Every
 * handler goes through run_row, so a throw reaches the reply as an error text.
 */
#include "core/dispatcher.hpp"

#include <memory>

#include "core/ai_page.hpp"
#include "core/config.hpp"
#include "core/entry_guard.hpp"

namespace quorvex {
namespace {

// A thrown exception becomes an error text (and any lock its handler held while unwinding is
// left poisoned by the lock itself).
CommandResult run_row(const CommandRow& row, const nlohmann::json& args, const Caller& caller) {
    return guard_entry("command " + std::string(row.name),
                       [&] { return row.handler(args, caller); });
}

// Shell rows match the window label, not the page, so any page shown in the main window passes.
bool may_call(const CommandRow& row, const Caller& caller) {
    switch (row.callers) {
        case Callers::kAnyPage:
            return true;
        case Callers::kShellWindow:
            return caller.label == config::kMainWindowLabel;
        case Callers::kAiPage:
            return caller.page == kAiPagePath;
        case Callers::kAiOrSelfTestPage:
            return caller.page == kAiPagePath || caller.page == kSelfTestPagePath;
    }
    return false;
}

// kAnyPage shares the shell text only to complete the switch, since may_call never refuses it; a
// row named x kept to the AI page gives "x is only for the AI page".
std::string refusal(const CommandRow& row) {
    const std::string name(row.name);
    switch (row.callers) {
        case Callers::kAnyPage:
        case Callers::kShellWindow:
            break;
        case Callers::kAiPage:
            return name + " is only for the AI page";
        case Callers::kAiOrSelfTestPage:
            return name + " is only for the AI page and the self-test page";
    }
    return name + " is only for the browser's shell page";
}

}  // namespace

std::string unknown_command_error(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

std::string unknown_operation_error(std::string_view name) {
    return "operation " + std::string(name) + " not allowed";
}

// Without a helper pool, both references name the same pool, so kHelperWorker rows queue with the
// kWorker ones.
Dispatcher::Dispatcher(std::vector<CommandRow> table, WorkerPool& pool, WorkerPool* helper_pool)
    : table_(std::move(table)), pool_(pool), helper_pool_(helper_pool ? *helper_pool : pool) {}

bool Dispatcher::dispatch(std::string_view name, nlohmann::json args, Reply&& reply,
                          const Caller& sender) {
    // The scan stops at the first match, so of two rows with the same name only the earlier is
    // ever used.
    const CommandRow* row = nullptr;
    for (const auto& candidate : table_) {
        if (candidate.name == name) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr) {
        return false;
    }
    Reply taken = std::move(reply);
    Caller caller = sender;
    caller.received = std::chrono::steady_clock::now();
    if (!may_call(*row, caller)) {
        taken(std::unexpected(refusal(*row)));
        return true;
    }
    if (row->runs == Runs::kCallingThread) {
        taken(run_row(*row, args, caller));
        return true;
    }
    // The reply is shared between the task and this function, so that a task the pool refuses
    // still gets its one answer here.
    auto shared_reply = std::make_shared<Reply>(std::move(taken));
    // kWorker rows go to the main pool, and the reply is then called on whichever pool thread ran
    // the task.
    WorkerPool& pool = row->runs == Runs::kHelperWorker ? helper_pool_ : pool_;
    const bool queued = pool.post([row, args = std::move(args), caller, shared_reply]() mutable {
        (*shared_reply)(run_row(*row, args, caller));
    });
    if (!queued) {
        (*shared_reply)(std::unexpected(std::string("the application is shutting down")));
    }
    return true;
}

// The views are in table order and point at the same characters as the rows' names.
std::vector<std::string_view> Dispatcher::names() const {
    std::vector<std::string_view> names;
    for (const auto& row : table_) {
        names.push_back(row.name);
    }
    return names;
}

}  // namespace quorvex
