#include "core/dispatcher.hpp"

#include <memory>

#include "core/log.hpp"

namespace quorvex {
namespace {

// Runs a handler so that nothing it throws escapes: a thrown exception becomes an error text
// (and any lock it held while unwinding is left poisoned by the lock itself).
CommandResult run_guarded(const CommandRow& row, const nlohmann::json& args) {
    try {
        return row.handler(args);
    } catch (const std::exception& error) {
        log::host()->error("command {} failed: {}", row.name, error.what());
        return std::unexpected("command " + std::string(row.name) + " failed: " + error.what());
    } catch (...) {
        log::host()->error("command {} failed", row.name);
        return std::unexpected("command " + std::string(row.name) + " failed");
    }
}

}  // namespace

std::string unknown_command_error(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(std::vector<CommandRow> table, WorkerPool& pool)
    : table_(std::move(table)), pool_(pool) {}

bool Dispatcher::dispatch(std::string_view name, nlohmann::json args, Reply&& reply) {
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
    if (row->runs == Runs::kCallingThread) {
        Reply taken = std::move(reply);
        taken(run_guarded(*row, args));
        return true;
    }
    // The reply is shared between the task and this function, so that a task the pool refuses
    // still gets its one answer here.
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    const bool queued = pool_.post([row, args = std::move(args), shared_reply]() mutable {
        (*shared_reply)(run_guarded(*row, args));
    });
    if (!queued) {
        (*shared_reply)(std::unexpected(std::string("the application is shutting down")));
    }
    return true;
}

std::vector<std::string_view> Dispatcher::names() const {
    std::vector<std::string_view> names;
    for (const auto& row : table_) {
        names.push_back(row.name);
    }
    return names;
}

}  // namespace quorvex
