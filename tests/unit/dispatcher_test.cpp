/*
 * Tests for Dispatcher. The main subject is the command table from make_command_table, built over
 * an AppState, a TabManager driving FakeWindows, and a two-thread WorkerPool; small hand-built
 * tables cover the rest. Calls go through dispatch with a Reply callback, and the fixture's call
 * helper turns that into a result it waits for, checking the reply ran once. The tests cover exact
 * name matching, argument decoding before any handler runs, field and list order, poisoned state,
 * throwing handlers, rows kept to the shell window, helper rows that wait without holding general
 * workers, and replies after the pool stops.
 */
#include "core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <stdexcept>

#include "core/commands.hpp"
#include "fake_windows.hpp"

namespace quorvex {
namespace {

class DispatcherTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, and later ones take references to earlier ones. tabs
    // uses state and windows, and dispatcher uses state, tabs and pool, so reordering them would
    // pass references to objects not yet constructed.
    AppState state;
    test::FakeWindows windows;
    TabManager tabs{state, windows, std::chrono::milliseconds(0)};
    WorkerPool pool{2};
    Dispatcher dispatcher{make_command_table(CommandServices{state, tabs, "missing-helper"}), pool};

    // Dispatches and waits for the one answer; nullopt when the name was not handled.
    std::optional<CommandResult> call(std::string_view name, nlohmann::json args) {
        // The promise and counter are shared with the reply, so they outlive this frame if the
        // reply runs late. Only the first answer sets the promise; any further one just raises the
        // count checked below.
        auto promise = std::make_shared<std::promise<CommandResult>>();
        auto answered = promise->get_future();
        auto count = std::make_shared<std::atomic<int>>(0);
        Reply reply = [promise, count](CommandResult result) {
            if (count->fetch_add(1) == 0) {
                promise->set_value(std::move(result));
            }
        };
        // When dispatch declines a name, the reply must stay with the caller rather than be moved
        // out, so it is checked to be still callable.
        if (!dispatcher.dispatch(name, std::move(args), std::move(reply))) {
            EXPECT_TRUE(static_cast<bool>(reply)) << "an unhandled call keeps its reply";
            return std::nullopt;
        }
        // The bounded wait makes a missing answer show up as a failure with a message.
        EXPECT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        CommandResult result = answered.get();
        EXPECT_EQ(count->load(), 1) << name << " answered more than once";
        return result;
    }
};

// The list follows table order, so adding or moving a command means updating it here.
TEST_F(DispatcherTest, TableListsTheNineteenCommandsInOrder) {
    EXPECT_EQ(dispatcher.names(),
              (std::vector<std::string_view>{
                  "create_tab", "switch_tab", "close_tab", "navigate_tab", "tab_go_back",
                  "tab_go_forward", "tab_reload", "get_tabs", "get_active_tab", "ai_query",
                  "ai_fact_check", "script_execute", "system_info", "add_bookmark", "get_bookmarks",
                  "get_history", "get_engine_status", "switch_engine", "get_engine_build_info"}));
}

TEST_F(DispatcherTest, NamesMatchExactlyOrNotAtAll) {
    using namespace std::string_view_literals;
    // Wrong case, a trailing space, a prefix, the empty name, an embedded NUL after the real name
    // and __proto__ must all miss. The sv literal keeps the "\0x" tail inside the view's length.
    for (const std::string_view name :
         {"GET_TABS"sv, "get_tabs "sv, "get"sv, ""sv, "get_tabs\0x"sv, "__proto__"sv}) {
        EXPECT_FALSE(call(name, nlohmann::json::object()).has_value()) << name;
    }
    // With no tab opened, get_tabs answers an empty JSON array.
    EXPECT_EQ(call("get_tabs", nlohmann::json::object()), CommandResult("[]"));
}

TEST_F(DispatcherTest, ArgumentsAreDecodedByDeclaredTypeBeforeAnythingRuns) {
    struct Case {
        const char* command;
        nlohmann::json args;
        std::string expected_error;
    };
    // The error names the argument by its camelCase key (tab_id does not count as tabId), the
    // command, and the JSON type found instead.
    const Case cases[] = {
        {"switch_tab", nlohmann::json::object(),
         "invalid args `tabId` for command `switch_tab`: command switch_tab missing required key "
         "tabId"},
        {"switch_tab",
         {{"tab_id", "tab-1"}},
         "invalid args `tabId` for command `switch_tab`: command switch_tab missing required key "
         "tabId"},
        {"add_bookmark",
         {{"title", 5}, {"url", "u"}},
         "invalid args `title` for command `add_bookmark`: expected a string, found a number"},
        {"create_tab",
         {{"url", true}},
         "invalid args `url` for command `create_tab`: expected a string, found a boolean"},
        {"navigate_tab",
         {{"url", nullptr}},
         "invalid args `url` for command `navigate_tab`: expected a string, found null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto result = call(c.command, c.args);
        EXPECT_TRUE(result.has_value());
        if (!result.has_value()) {
            continue;
        }
        EXPECT_FALSE(result->has_value()) << c.command;
        if (result->has_value()) {
            continue;
        }
        EXPECT_EQ(result->error(), c.expected_error);
    }
    // Every rejected case was a tab or bookmark command, so an empty window log shows none of them
    // acted. The last call shows null args are accepted by a command that takes none.
    EXPECT_TRUE(windows.log.empty()) << "no rejected call reached a window";
    EXPECT_EQ(call("get_bookmarks", nullptr), CommandResult("[]"));
}

TEST_F(DispatcherTest, OptionalArgumentsMayBeAbsentOrNullAndExtraKeysAreIgnored) {
    // Null counts as absent for url and incognito, so the tab opens on the new-tab page with
    // incognito false, and the key x is ignored. This first tab gets id tab-1 and becomes the
    // active tab.
    auto created = call("create_tab", {{"url", nullptr}, {"incognito", nullptr}, {"x", 1}});
    ASSERT_TRUE(created && created->has_value());
    EXPECT_EQ(**created,
              R"({"id":"tab-1","url":"quorvex://newtab","title":"New Tab","incognito":false})");
    EXPECT_EQ(call("get_active_tab", nullptr), CommandResult(R"("tab-1")"));
    EXPECT_EQ(call("add_bookmark", {{"title", "t"}, {"url", "u"}, {"more", {1, 2}}}),
              CommandResult("null"));
}

// Duplicate titles and an empty title are all kept, in call order. ordered_json keeps keys in the
// order the answer wrote them, which must be title, url, ts.
TEST_F(DispatcherTest, RecordsKeepFieldOrderAndListsKeepCallOrder) {
    for (const char* title : {"one", "one", ""}) {
        ASSERT_EQ(call("add_bookmark", {{"title", title}, {"url", title}}), CommandResult("null"));
    }
    auto listed = call("get_bookmarks", nlohmann::json::object());
    ASSERT_TRUE(listed && listed->has_value());
    const auto list = nlohmann::ordered_json::parse(**listed);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["title"], "one");
    EXPECT_EQ(list[2]["title"], "");
    EXPECT_EQ(list[2]["url"], "");
    for (const auto& bookmark : list) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : bookmark.items()) {
            keys.push_back(key);
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"title", "url", "ts"}));
    }
}

TEST_F(DispatcherTest, PoisonedListsReadEmptyAndBookmarkingBecomesANoOp) {
    ASSERT_EQ(call("add_bookmark", {{"title", "t"}, {"url", "u"}}), CommandResult("null"));
    // Throws while holding the guard's lock, and the test treats each guarded value as poisoned
    // afterwards. The lambda catches its own exception so the test carries on.
    const auto poison = [](auto& guarded) {
        try {
            auto held = guarded.lock();
            throw std::runtime_error("fail");
        } catch (const std::runtime_error&) {
        }
    };
    poison(state.bookmarks);
    poison(state.history);
    poison(state.active_tab);
    // Once poisoned, adding a bookmark still answers null, the lists read as empty arrays and the
    // active tab as null, instead of an error.
    EXPECT_EQ(call("add_bookmark", {{"title", "t"}, {"url", "u"}}), CommandResult("null"));
    EXPECT_EQ(call("get_bookmarks", nullptr), CommandResult("[]"));
    EXPECT_EQ(call("get_history", nullptr), CommandResult("[]"));
    EXPECT_EQ(call("get_active_tab", nullptr), CommandResult("null"));
}

TEST_F(DispatcherTest, AHandlerThatThrowsAnswersAnErrorOnce) {
    WorkerPool local_pool(1);
    // One row throws on the calling thread and one on a worker. Each throw must become a single
    // error reply whose text names the command.
    Dispatcher throwing(
        {{"boom", Runs::kCallingThread,
          [](const nlohmann::json&) -> CommandResult { throw std::runtime_error("kaput"); }},
         {"boom_later", Runs::kWorker,
          [](const nlohmann::json&) -> CommandResult { throw std::logic_error("later"); }}},
        local_pool);
    for (const char* name : {"boom", "boom_later"}) {
        SCOPED_TRACE(name);
        std::promise<CommandResult> answered;
        auto future = answered.get_future();
        const bool dispatched = throwing.dispatch(
            name, {}, [&answered](CommandResult result) { answered.set_value(std::move(result)); });
        EXPECT_TRUE(dispatched);
        if (!dispatched) {
            continue;
        }
        const auto status = future.wait_for(std::chrono::seconds(5));
        EXPECT_EQ(status, std::future_status::ready);
        if (status != std::future_status::ready) {
            continue;
        }
        const auto result = future.get();
        EXPECT_FALSE(result.has_value());
        if (result.has_value()) {
            continue;
        }
        EXPECT_NE(result.error().find(name), std::string::npos) << result.error();
    }
}

TEST_F(DispatcherTest, RowsKeptToTheShellAnswerOnlyTheMainWindowAndSeeTheirCaller) {
    WorkerPool local_pool(1);
    // whoami uses the two-argument handler form and echoes the caller's label. shell_only is
    // limited by Callers::kShellWindow: the label main passes, while a tab label or an empty label
    // gets the fixed refusal text.
    Dispatcher operations(
        {{"whoami", Runs::kCallingThread,
          [](const nlohmann::json&, const Caller& caller) -> CommandResult {
              return to_json_text(nlohmann::json(caller.label));
          }},
         {"shell_only", Runs::kWorker, [](const nlohmann::json&) -> CommandResult { return "1"; },
          Callers::kShellWindow}},
        local_pool);
    struct Case {
        std::string name;
        std::string label;
        CommandResult expected;
    };
    const std::vector<Case> cases = {
        {"whoami", "tab-3", "\"tab-3\""},
        {"shell_only", "main", "1"},
        {"shell_only", "tab-1", std::unexpected("shell_only is only for the browser's shell page")},
        {"shell_only", "", std::unexpected("shell_only is only for the browser's shell page")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name + " from " + row.label);
        std::promise<CommandResult> answered;
        auto future = answered.get_future();
        ASSERT_TRUE(operations.dispatch(
            row.name, nlohmann::json::object(),
            [&answered](CommandResult result) { answered.set_value(std::move(result)); },
            Caller{row.label, ""}));
        ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(future.get(), row.expected);
    }
}

// Rows that wait for another process run on the helper workers, one after another in the order
// they arrived, and however many of them wait the general workers stay free. Each sees when its
// call arrived, not when its turn came.
TEST(DispatcherHelperRows, WaitInOrderWithoutHoldingTheGeneralWorkers) {
    WorkerPool general(1);
    WorkerPool helpers(1);
    // All helper rows block on one shared future until release is set. The four calls therefore
    // pile up on the single helper thread while the lone general thread serves quick.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::chrono::steady_clock::time_point> received;
    Dispatcher dispatcher(
        {{"wait", Runs::kHelperWorker,
          [&](const nlohmann::json& args, const Caller& caller) -> CommandResult {
              released.wait();
              std::lock_guard<std::mutex> lock(mutex);
              order.push_back(args.get<int>());
              received.push_back(caller.received);
              return "null";
          }},
         {"quick", Runs::kWorker, [](const nlohmann::json&) -> CommandResult { return "1"; }}},
        general, &helpers);

    const auto before = std::chrono::steady_clock::now();
    std::vector<std::future<CommandResult>> waits;
    for (int n = 0; n < 4; ++n) {
        auto answered = std::make_shared<std::promise<CommandResult>>();
        waits.push_back(answered->get_future());
        // Each reply owns its promise through a shared_ptr, so it stays valid however late the
        // helper worker answers.
        ASSERT_TRUE(dispatcher.dispatch("wait", n, [answered](CommandResult result) {
            answered->set_value(std::move(result));
        }));
    }
    // Every received time must lie between before and dispatched, so it has to be stamped when
    // dispatch is called, not when the blocked queue reaches the call.
    const auto dispatched = std::chrono::steady_clock::now();
    std::promise<CommandResult> quick;
    auto quick_answer = quick.get_future();
    ASSERT_TRUE(dispatcher.dispatch(
        "quick", nlohmann::json::object(),
        [&quick](CommandResult result) { quick.set_value(std::move(result)); }));
    ASSERT_EQ(quick_answer.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "a general worker was held by a waiting helper row";
    EXPECT_EQ(quick_answer.get(), CommandResult("1"));

    // Releasing only after quick has answered proves quick did not need the helper rows to finish.
    release.set_value();
    for (auto& wait : waits) {
        ASSERT_EQ(wait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    // With one helper thread, 0, 1, 2, 3 shows the rows ran in arrival order.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    for (const auto& at : received) {
        EXPECT_GE(at, before);
        EXPECT_LE(at, dispatched) << "the time the call arrived, not the time its turn came";
    }
    EXPECT_TRUE(std::ranges::is_sorted(received));
}

TEST_F(DispatcherTest, AStoppedPoolStillAnswersEveryCall) {
    // Even with the pool stopped, dispatch must accept the call and reply, here with an error, so
    // no caller waits forever.
    pool.stop();
    auto result = call("create_tab", nlohmann::json::object());
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

}  // namespace
}  // namespace quorvex
