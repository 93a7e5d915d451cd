// Faults found by driving the browser as a careless user and a busy page would: pages whose
// process ends, scripts that never end, commands that overlap, and damaged files. Each test
// shows the fault in the real engine.

#include <signal.h>
#include <unistd.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/log.hpp"
#include "page_test.hpp"

namespace quorvex::test {
namespace {

// The WebKit page processes of this process's views, sandboxed or not.
std::set<pid_t> page_processes() {
    const auto found = descendants_named("WebKitWebProces");
    return {found.begin(), found.end()};
}

// The one page process that appeared between two listings.
pid_t new_process(const std::set<pid_t>& before, const std::set<pid_t>& after) {
    std::vector<pid_t> added;
    std::ranges::set_difference(after, before, std::back_inserter(added));
    return added.size() == 1 ? added.front() : 0;
}

class FaultsTest : public PageTest {
  protected:
    void SetUp() override {
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
        ASSERT_TRUE(pump_until([&] { return eval("main", "return !!window.__HOST__;") == true; }));
    }

    // Opens a tab from the shell and waits for its page; answers its id.
    std::string open_tab() {
        const auto created = invoke("main", "create_tab", nlohmann::json::object());
        EXPECT_TRUE(created.has_value()) << created.error();
        const std::string id = created ? (*created)["id"].get<std::string>() : std::string();
        EXPECT_NE(wait_for_page(id, "app://localhost/newtab.html"), nullptr) << id;
        return id;
    }

    std::size_t tab_windows() { return browser().windows().labels().size() - 1; }

    std::string engine_file() {
        return std::string(std::getenv("XDG_DATA_HOME")) + "/quorvex-browser/engine.json";
    }
};

// ---- a page whose process ends ----

class CrashTest : public FaultsTest {
  protected:
    void SetUp() override {
        // What the host logs is kept too, to see each crash reported with its reason.
        log_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        log::host()->sinks().push_back(log_);
        FaultsTest::SetUp();
    }
    void TearDown() override {
        FaultsTest::TearDown();
        auto& sinks = log::host()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), log_), sinks.end());
    }

    bool shows_crash_page(const std::string& label) {
        const auto shown = eval(label, "return document.getElementById('crashed') !== null;", 2s);
        return shown && *shown == true;
    }

    std::string logged() {
        std::string text;
        for (const auto& line : log_->last_formatted()) {
            text += line;
        }
        return text;
    }

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_;
};

TEST_F(CrashTest, ACrashedTabSaysSoReloadsOnRequestAndTheOthersLiveOn) {
    const std::string first = open_tab();
    const auto before = page_processes();
    const std::string crashing = open_tab();
    const pid_t process = new_process(before, page_processes());
    ASSERT_NE(process, 0) << "the new tab's page process was not found";
    ASSERT_EQ(::kill(process, SIGKILL), 0);

    ASSERT_TRUE(pump_until([&] { return shows_crash_page(crashing); }, 20s));
    EXPECT_EQ(eval(crashing, "return document.querySelector('h1').textContent;"),
              "This page crashed");
    EXPECT_EQ(view_uri(crashing), "app://localhost/newtab.html")
        << "the crash page stands in for the tab's own address; the page says "
        << eval(crashing, "return location.href;").value_or("nothing");
    EXPECT_NE(logged().find("page process of window " + crashing + " ended: it crashed"),
              std::string::npos)
        << logged();

    EXPECT_EQ(eval(first, "return 6 * 7;"), 42) << "another tab lives on";
    const auto tabs = invoke("main", "get_tabs");
    ASSERT_TRUE(tabs.has_value()) << tabs.error();
    EXPECT_EQ(tabs->size(), 2u) << "the host and the shell live on";

    ASSERT_TRUE(invoke("main", "tab_reload"));
    ASSERT_TRUE(pump_until(
        [&] {
            return !shows_crash_page(crashing) &&
                   eval(crashing,
                        "return document.readyState === 'complete' && "
                        "location.href === 'app://localhost/newtab.html' && "
                        "!!window.__HOST__;",
                        2s) == true;
        },
        20s))
        << "tab_reload loads the tab's page again";
}

TEST_F(CrashTest, ACrashedShellReloadsItselfAndIsToldTheTabs) {
    const auto before = page_processes();
    ASSERT_EQ(before.size(), 1u) << "only the shell has a page before the first tab";
    const pid_t shell = *before.begin();
    const std::string tab = open_tab();
    ASSERT_TRUE(eval("main", "window.beforeCrash = true; return true;"));

    ASSERT_EQ(::kill(shell, SIGKILL), 0);
    ASSERT_TRUE(pump_until(
        [&] {
            return eval("main",
                        "return window.beforeCrash === undefined && "
                        "document.querySelectorAll('#tabrow .tab').length === 1;",
                        2s) == true;
        },
        20s))
        << "the shell is loaded anew and shows the tab it was told of";
    EXPECT_NE(logged().find("page process of window main ended: it crashed"), std::string::npos)
        << logged();
    EXPECT_EQ(eval(tab, "return 6 * 7;"), 42) << "the tab lives on";
    EXPECT_EQ(invoke("main", "get_active_tab"), tab);
}

// ---- scripts that never end ----

// Scripts wait for helper processes on workers of their own: eight endless scripts neither
// hold up a tab command nor run past their limit while they wait for a turn.
TEST_F(FaultsTest, EndlessScriptsNeitherStarveTabCommandsNorOutliveTheirLimit) {
    const auto outcome = eval("main", R"JS(
        const inv = (c, a) => __HOST__.core.invoke(c, a);
        const start = performance.now();
        const since = () => performance.now() - start;
        const scripts = Array.from({ length: 8 }, () =>
            inv('script_execute', { code: 'while (true) {}' })
                .then(value => ({ value, at: since() }), error => ({ error: String(error), at: since() })));
        const created = await inv('create_tab', {}).then(tab => ({ id: tab.id, at: since() }));
        return { created, scripts: await Promise.all(scripts) };)JS",
                              60s);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const auto& scripts = (*outcome)["scripts"];
    ASSERT_EQ(scripts.size(), 8u) << outcome->dump();
    const double created_at = (*outcome)["created"]["at"].get<double>();
    double last_script_at = 0;
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.dump());
        EXPECT_EQ(script.value("error", ""),
                  "JavaScriptCore: script stopped: time limit of 5 s exceeded");
        EXPECT_LT(created_at, script["at"].get<double>()) << "create_tab waited for a script";
        last_script_at = std::max(last_script_at, script["at"].get<double>());
    }
    // The limit covers the wait: run one after another from when a helper was free, the last
    // of eight scripts on two helpers would end after 20 s.
    EXPECT_LT(last_script_at, 8000) << outcome->dump();
    EXPECT_EQ((*outcome)["created"]["id"], "tab-1");
}

// ---- overlapping tab commands ----

TEST_F(FaultsTest, TwoClosesOfTheLastTabOpenExactlyOneNewTab) {
    open_tab();
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        const auto tabs = eval("main", R"JS(
            const inv = (c, a) => __HOST__.core.invoke(c, a);
            const [only] = await inv('get_tabs', {});
            await Promise.all([inv('close_tab', { tabId: only.id }),
                               inv('close_tab', { tabId: only.id })]);
            return (await inv('get_tabs', {})).map(tab => tab.id);)JS");
        ASSERT_TRUE(tabs.has_value()) << tabs.error();
        ASSERT_EQ(tabs->size(), 1u) << tabs->dump();
        pump_for(300ms);
        EXPECT_EQ(tab_windows(), 1u);
        EXPECT_EQ(tab_records().size(), 1u);
    }
}

// switch_tab accepts an id that no tab has, as the active one. Navigating then must not make a
// window for it: nothing could list, show or close that window.
TEST_F(FaultsTest, NavigatingAnUnlistedActiveIdMakesNoWindow) {
    const std::string tab = open_tab();
    ASSERT_TRUE(invoke("main", "switch_tab", {{"tabId", "tab-99"}}));
    EXPECT_EQ(invoke("main", "navigate_tab", {{"url", "quorvex://games"}}),
              nlohmann::json(nullptr));
    pump_for(300ms);
    EXPECT_EQ(browser().windows().labels(), (std::vector<std::string>{"main", tab}));
    EXPECT_EQ(browser().windows().window("tab-99"), nullptr);
    EXPECT_EQ(invoke("main", "get_active_tab"), "tab-99") << "the active id stays as it was set";
    EXPECT_EQ(tab_record(tab).url, "quorvex://newtab");
    EXPECT_TRUE(invoke("main", "get_history")->empty());

    ASSERT_TRUE(invoke("main", "switch_tab", {{"tabId", tab}}));
    ASSERT_TRUE(invoke("main", "navigate_tab", {{"url", "quorvex://games"}}));
    EXPECT_NE(wait_for_page(tab, "app://localhost/games.html"), nullptr);
}

// ---- damaged files ----

TEST_F(FaultsTest, AnEngineFileLargerThanAnyValidSettingIsTreatedAsDamaged) {
    const std::string record = R"({"active_engine":"webview","independent_available":true,)"
                               R"("webview_version":"17.4","independent_version":"0.1"})";
    std::filesystem::create_directories(std::filesystem::path(engine_file()).parent_path());
    struct Case {
        std::size_t padding;
        const char* webview_version;
    };
    const Case cases[] = {{0, "17.4"}, {64 * 1024, "system"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.padding);
        std::ofstream(engine_file(), std::ios::trunc) << record << std::string(c.padding, ' ');
        const auto status = invoke("main", "get_engine_status");
        ASSERT_TRUE(status.has_value()) << status.error();
        EXPECT_EQ(nlohmann::json::parse(status->get<std::string>())["webview_version"],
                  c.webview_version);
    }
    std::filesystem::remove(engine_file());
}

}  // namespace
}  // namespace quorvex::test
