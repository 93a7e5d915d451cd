/*
 * Builds the table of commands pages may call and holds the handlers behind them. Each row pairs a
 * name with where it runs (a general worker, a helper worker or the calling thread) and a
 * callable. Tab rows go to TabManager and state rows read or append to AppState under its locks.
 * The AI, system, engine and sandbox rows delegate to their own modules. Handlers read every
 * argument first, then act, then serialise, answering JSON text or one error text.
 */
#include "core/commands.hpp"

#include "core/ai.hpp"
#include "core/args.hpp"
#include "core/sandbox.hpp"
#include "core/system_info.hpp"
#include "core/timestamp.hpp"
#include "core/try.hpp"
#include "engine/engine_manager.hpp"

namespace quorvex {
namespace {

constexpr std::string_view kNull = "null";

// An error status leaves through QUORVEX_TRY; only a success answers the JSON text null.
CommandResult null_or_error(const Status& status) {
    QUORVEX_TRY(status);
    return std::string(kNull);
}

// A copy of a guarded list, or an empty list when its lock is poisoned. The copy is serialised
// by the caller after the lock is released.
template <typename T>
std::vector<T> copy_or_empty(Guarded<std::vector<T>>& guarded) {
    auto held = guarded.lock();
    return held ? **held : std::vector<T>();
}

template <typename Record>
CommandResult records_json(const std::vector<Record>& records) {
    // The list keeps the stored order of the records.
    OrderedJson list = OrderedJson::array();
    for (const auto& record : records) {
        list.push_back(record_json(record));
    }
    return to_json_text(list);
}

CommandResult create_tab_command(TabManager& tabs, const nlohmann::json& args) {
    const ArgReader reader("create_tab", args);
    // Both arguments are optional and null counts as absent; both are checked before create_tab,
    // so a bad incognito creates no tab.
    auto url = QUORVEX_TRY(reader.optional_text("url"));
    const auto incognito = QUORVEX_TRY(reader.optional_bool("incognito"));
    const TabInfo created = QUORVEX_TRY(tabs.create_tab(std::move(url), incognito));
    return to_json_text(tab_info_json(created));
}

// Operation is a TabManager member taking one string, which lets switch_tab, close_tab and
// navigate_tab share one read-then-call path, each with its own key name in rejections.
template <Status (TabManager::*Operation)(const std::string&)>
CommandResult with_text_argument(TabManager& tabs, std::string_view command, std::string_view key,
                                 const nlohmann::json& args) {
    const std::string value = QUORVEX_TRY(ArgReader(command, args).text(key));
    return null_or_error((tabs.*Operation)(value));
}

CommandResult script_execute_command(const std::filesystem::path& helper,
                                     const nlohmann::json& args, const Caller& caller) {
    const std::string code = QUORVEX_TRY(ArgReader("script_execute", args).text("code"));
    // caller.received is passed so that the sandbox's time limit counts from the call's arrival
    // rather than from when a helper worker picks it up.
    const auto answer = QUORVEX_TRY(sandbox::run_script(code, helper, {}, caller.received));
    return to_json_text(nlohmann::json(answer));
}

}  // namespace

CommandResult add_bookmark_command(AppState& state, const nlohmann::json& args) {
    const ArgReader reader("add_bookmark", args);
    auto title = QUORVEX_TRY(reader.text("title"));
    auto url = QUORVEX_TRY(reader.text("url"));
    // When the lock cannot be taken, the bookmark is not stored, and the answer is still null; the
    // timestamp is taken at the moment of the append.
    if (auto bookmarks = state.bookmarks.lock()) {
        (*bookmarks)->push_back(Bookmark{std::move(title), std::move(url), now_rfc3339_utc()});
    }
    return std::string(kNull);
}

CommandResult get_bookmarks_command(AppState& state) {
    return records_json(copy_or_empty(state.bookmarks));
}

CommandResult get_history_command(AppState& state) {
    return records_json(copy_or_empty(state.history));
}

CommandResult get_tabs_command(AppState& state) {
    // The tabs are copied first, so serialisation runs after the lock is released.
    const std::vector<TabInfo> tabs = copy_or_empty(state.tabs);
    OrderedJson list = OrderedJson::array();
    for (const auto& tab : tabs) {
        list.push_back(tab_info_json(tab));
    }
    return to_json_text(list);
}

CommandResult get_active_tab_command(AppState& state) {
    // A lock that cannot be taken and an unset active tab both answer JSON null; otherwise the id
    // is answered as a JSON string.
    std::optional<std::string> active;
    if (auto held = state.active_tab.lock()) {
        active = **held;
    }
    return to_json_text(active ? nlohmann::json(*active) : nlohmann::json());
}

// The lambdas capture state and tabs by reference, so both must outlive the returned table. The
// row order is the order in which the dispatcher compares names.
std::vector<CommandRow> make_command_table(CommandServices services) {
    AppState& state = services.state;
    TabManager& tabs = services.tabs;
    // A copy is taken because services is a by-value parameter that ends with this call, and the
    // script lambda captures this path by value.
    const std::filesystem::path helper = services.sandbox_helper;
    using enum Runs;
    return {
        {"create_tab", kWorker,
         [&tabs](const auto& args) { return create_tab_command(tabs, args); }},
        {"switch_tab", kWorker,
         [&tabs](const auto& args) {
             // A rejection here names `tabId` and `switch_tab`, for example when tabId is missing
             // or not a string.
             return with_text_argument<&TabManager::switch_tab>(tabs, "switch_tab", "tabId", args);
         }},
        {"close_tab", kWorker,
         [&tabs](const auto& args) {
             return with_text_argument<&TabManager::close_tab>(tabs, "close_tab", "tabId", args);
         }},
        {"navigate_tab", kWorker,
         [&tabs](const auto& args) {
             // navigate_tab reads its target from the key url, not from tabId.
             return with_text_argument<&TabManager::navigate_tab>(tabs, "navigate_tab", "url",
                                                                  args);
         }},
        {"tab_go_back", kWorker, [&tabs](const auto&) { return null_or_error(tabs.go_back()); }},
        {"tab_go_forward", kWorker,
         [&tabs](const auto&) { return null_or_error(tabs.go_forward()); }},
        {"tab_reload", kWorker, [&tabs](const auto&) { return null_or_error(tabs.reload()); }},
        {"get_tabs", kCallingThread, [&state](const auto&) { return get_tabs_command(state); }},
        {"get_active_tab", kCallingThread,
         [&state](const auto&) { return get_active_tab_command(state); }},
        {"ai_query", kWorker, [](const auto& args) { return ai_query_command(args); }},
        {"ai_fact_check", kWorker, [](const auto& args) { return ai_fact_check_command(args); }},
        // The sandbox waits for a helper process, so it runs off the main thread: the interface
        // keeps answering while a script runs, and the answer comes when the helper finishes.
        // It runs on the helper workers, never the general ones, so that scripts that run long
        // cannot hold up tab and navigation commands; its time limit counts from the call's
        // arrival, so the wait for a free helper worker is part of it.
        {"script_execute", kHelperWorker,
         [helper](const nlohmann::json& args, const Caller& caller) {
             // Only this row takes the Caller as well as args, because the time limit needs
             // caller.received.
             return script_execute_command(helper, args, caller);
         }},
        {"system_info", kCallingThread, [](const auto& args) { return system_info_command(args); }},
        {"add_bookmark", kCallingThread,
         [&state](const auto& args) { return add_bookmark_command(state, args); }},
        {"get_bookmarks", kCallingThread,
         [&state](const auto&) { return get_bookmarks_command(state); }},
        {"get_history", kCallingThread,
         [&state](const auto&) { return get_history_command(state); }},
        {"get_engine_status", kCallingThread,
         [](const auto& args) { return get_engine_status_command(args); }},
        {"switch_engine", kCallingThread,
         [](const auto& args) { return switch_engine_command(args); }},
        {"get_engine_build_info", kCallingThread,
         [](const auto& args) { return get_engine_build_info_command(args); }},
    };
}

}  // namespace quorvex
