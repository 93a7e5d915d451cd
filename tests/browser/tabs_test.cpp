// Tabs as real frameless windows over the main window, driven through the bridge from the page
// in the main window, with the shell notifications recorded by that page.

#include <gtk/gtk.h>

#include "harness.hpp"

namespace quorvex::test {
namespace {

// Checks tab management end to end: commands are invoked from the main page, tab windows are
// inspected through GTK, and shell notifications are captured by onTabsUpdated and onTabSwitched
// hooks that SetUp installs in the main page. SetUp waits out the host's initial tab-list
// announcement, then empties the log, so told() returns only what a test's own commands caused.
// tab_windows counts every labelled window except one, taken to be the main window. FirstTabTest
// starts without the fixture's setup to observe the delayed welcome tab.
class TabWindowsTest : public BrowserTest {
  protected:
    void SetUp() override {
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
        // The page in the main window records what the host tells the shell.
        ASSERT_TRUE(eval("main", R"JS(
            window.told = [];
            window.onTabsUpdated = state => told.push(['updated', state]);
            window.onTabSwitched = tab => told.push(['switched', tab]);
            return true;)JS"));
        // The host tells the shell the (empty) tab list once its page has loaded, from a worker;
        // that announcement may land after the recorder is in place, and is not what the tests
        // look at.
        pump_for(300ms);
        ASSERT_TRUE(eval("main", "told.length = 0; return true;"));
    }

    // Pumps so pending notifications arrive, then splice(0) returns the log and empties it in one
    // step, so successive calls never report the same message twice.
    nlohmann::json told() {
        pump_for(100ms);
        return eval("main", "return told.splice(0);").value_or(nlohmann::json());
    }

    std::pair<int, int> position(const std::string& label) {
        int x = 0, y = 0;
        gtk_window_get_position(browser().windows().window(label), &x, &y);
        return {x, y};
    }
    std::pair<int, int> size(const std::string& label) {
        int width = 0, height = 0;
        gtk_window_get_size(browser().windows().window(label), &width, &height);
        return {width, height};
    }
    bool visible(const std::string& label) {
        GtkWindow* window = browser().windows().window(label);
        return window != nullptr && gtk_widget_get_visible(GTK_WIDGET(window));
    }
    std::size_t tab_windows() { return browser().windows().labels().size() - 1; }
};

// Creating a tab returns its four-field record and produces two messages: switched, carrying that
// same record, then updated, carrying the full list and the active id.
TEST_F(TabWindowsTest, NewTabIsAFramelessWindowOverTheMainWindowAndTheShellIsTold) {
    auto created = invoke("main", "create_tab", nlohmann::json::object());
    ASSERT_TRUE(created.has_value()) << created.error();
    EXPECT_EQ(*created, (nlohmann::json{{"id", "tab-1"},
                                        {"url", "quorvex://newtab"},
                                        {"title", "New Tab"},
                                        {"incognito", false}}));
    const auto messages = told();
    ASSERT_EQ(messages.size(), 2u) << messages.dump();
    EXPECT_EQ(messages[0][0], "switched");
    EXPECT_EQ(messages[0][1], *created);
    EXPECT_EQ(messages[1], nlohmann::json::parse(R"(["updated", {"active": "tab-1", "tabs": [
        {"id": "tab-1", "incognito": false, "title": "New Tab", "url": "quorvex://newtab"}]}])"));

    GtkWindow* tab = browser().windows().window("tab-1");
    ASSERT_NE(tab, nullptr);
    EXPECT_STREQ(gtk_window_get_title(tab), "QuorvexAI Tab");
    EXPECT_FALSE(gtk_window_get_decorated(tab));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(tab));
    EXPECT_EQ(gtk_window_get_transient_for(tab), browser().windows().window("main"));
    ASSERT_TRUE(pump_until([&] { return visible("tab-1"); }));
    ASSERT_NE(wait_for_page("tab-1", "app://localhost/newtab.html"), nullptr);
    const auto [main_x, main_y] = position("main");
    // The tab sits 84 pixels below the main window's corner; the next test shows its height is the
    // main height less those 84.
    EXPECT_EQ(position("tab-1"), (std::pair{main_x, main_y + 84}));
    EXPECT_EQ(size("tab-1"), (std::pair{1400, 816}));
}

// After three creates, switch_tab makes tab-2 active, and only it may stay shown.
TEST_F(TabWindowsTest, OnlyTheActiveTabIsShownAndItFollowsTheMainWindow) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(invoke("main", "create_tab", nlohmann::json::object()));
    }
    ASSERT_TRUE(invoke("main", "switch_tab", {{"tabId", "tab-2"}}));
    ASSERT_TRUE(pump_until([&] { return visible("tab-2") && !visible("tab-3"); }));
    EXPECT_FALSE(visible("tab-1"));

    // The shown tab follows the main window: main moved to (40, 30) puts it at (40, 114), and main
    // resized to 1000x700 gives it 1000x616, since 700 - 84 = 616.
    gtk_window_move(browser().windows().window("main"), 40, 30);
    ASSERT_TRUE(pump_until([&] {
        return position("tab-2") == std::pair{40, 114};
    })) << position("tab-2").first
        << "," << position("tab-2").second;
    gtk_window_resize(browser().windows().window("main"), 1000, 700);
    ASSERT_TRUE(pump_until([&] {
        return size("tab-2") == std::pair{1000, 616};
    })) << size("tab-2").first
        << "x" << size("tab-2").second;

    // A hidden tab is fitted when it is shown again.
    ASSERT_TRUE(invoke("main", "switch_tab", {{"tabId", "tab-1"}}));
    ASSERT_TRUE(pump_until([&] { return visible("tab-1") && !visible("tab-2"); }));
    // tab-1 was hidden while main moved and was resized, so it must now show the same geometry
    // tab-2 had.
    ASSERT_TRUE(pump_until([&] {
        return position("tab-1") == std::pair{40, 114} && size("tab-1") == std::pair{1000, 616};
    }));
}

// Closing the active tab-1 makes tab-3 active and yields one switched message followed by two
// identical updated lists; closing the other two leaves a new tab-4 on the new-tab page, so the
// list never ends up empty.
TEST_F(TabWindowsTest, ClosingTabsDestroysTheirWindowsAndKeepsOneTab) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(invoke("main", "create_tab", nlohmann::json::object()));
    }
    ASSERT_TRUE(invoke("main", "switch_tab", {{"tabId", "tab-1"}}));
    // Drains the messages from creating and switching so the count below covers only the close.
    told();
    ASSERT_TRUE(invoke("main", "close_tab", {{"tabId", "tab-1"}}));
    EXPECT_EQ(invoke("main", "get_active_tab"), "tab-3");
    ASSERT_TRUE(pump_until([&] { return browser().windows().window("tab-1") == nullptr; }));
    const auto messages = told();
    ASSERT_EQ(messages.size(), 3u) << messages.dump();
    EXPECT_EQ(messages[0][0], "switched");
    EXPECT_EQ(messages[1], messages[2]);

    for (const char* id : {"tab-2", "tab-3"}) {
        ASSERT_TRUE(invoke("main", "close_tab", {{"tabId", id}}));
    }
    auto tabs = invoke("main", "get_tabs");
    ASSERT_TRUE(tabs.has_value());
    ASSERT_EQ(tabs->size(), 1u);
    EXPECT_EQ((*tabs)[0]["id"], "tab-4");
    EXPECT_EQ((*tabs)[0]["url"], "quorvex://newtab");
    // Waits until a single tab window remains, then until tab-4's window is shown.
    ASSERT_TRUE(pump_until([&] { return tab_windows() == 1u; }));
    EXPECT_TRUE(pump_until([&] { return visible("tab-4"); }));
}

TEST_F(TabWindowsTest, TitlesReachTheShellIntactAndNeverRunAsScript) {
    ASSERT_TRUE(invoke("main", "create_tab", nlohmann::json::object()));
    const std::string address =
        "quorvex://a\"b\\c</script><img src=x onerror=window.ran=1>\u2028d');window.ran=2;('";
    ASSERT_TRUE(invoke("main", "navigate_tab", {{"url", address}}));
    const auto messages = told();
    ASSERT_FALSE(messages.empty());
    const auto last = messages.back();
    ASSERT_EQ(last[0], "updated");
    EXPECT_EQ(last[1]["tabs"][0]["title"], address.substr(std::string("quorvex://").size()));
    EXPECT_EQ(last[1]["tabs"][0]["url"], address);
    EXPECT_EQ(eval("main", "return window.ran === undefined;"), true);
}

// A local server serves two linked pages. navigate_tab trims the URL, builds a new window (the
// marker set on the old one is gone) and records one history entry; link clicks, back, forward and
// reload then move inside that window and leave the tab record on a.html.
TEST_F(TabWindowsTest, NavigationReplacesTheWindowAndBackForwardMoveInsideIt) {
    LoopbackServer server;
    server.serve("/a.html", "<!DOCTYPE html><title>a</title><a id=next href='/b.html'>b</a>");
    server.serve("/b.html", "<!DOCTYPE html><title>b</title>");
    ASSERT_TRUE(invoke("main", "create_tab", nlohmann::json::object()));
    ASSERT_NE(wait_for_page("tab-1", "app://localhost/newtab.html"), nullptr);
    ASSERT_TRUE(eval("tab-1", "window.marker = 'old window'; return true;"));

    ASSERT_TRUE(invoke("main", "navigate_tab", {{"url", "  " + server.url("/a.html") + " "}}));
    ASSERT_NE(wait_for_page("tab-1", server.url("/a.html")), nullptr);
    EXPECT_EQ(eval("tab-1", "return window.marker === undefined;"), true)
        << "navigation builds a new window";
    EXPECT_TRUE(visible("tab-1"));
    auto tabs = invoke("main", "get_tabs");
    EXPECT_EQ((*tabs)[0]["title"], server.url("").substr(std::string("http://").size()));
    auto history = invoke("main", "get_history");
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ((*history)[0]["url"], server.url("/a.html"));

    ASSERT_TRUE(eval("tab-1", "document.getElementById('next').click(); return true;"));
    ASSERT_NE(wait_for_page("tab-1", server.url("/b.html")), nullptr);
    ASSERT_TRUE(invoke("main", "tab_go_back"));
    ASSERT_NE(wait_for_page("tab-1", server.url("/a.html")), nullptr);
    ASSERT_TRUE(invoke("main", "tab_go_forward"));
    ASSERT_NE(wait_for_page("tab-1", server.url("/b.html")), nullptr);
    // Reload is not awaited; the record is read straight after it and must still hold a.html, not
    // b.html, where the window is.
    ASSERT_TRUE(invoke("main", "tab_reload"));
    EXPECT_EQ((*invoke("main", "get_tabs"))[0]["url"], server.url("/a.html"))
        << "moves inside the page do not change the record";

    ASSERT_TRUE(invoke("main", "navigate_tab", {{"url", "quorvex://games"}}));
    ASSERT_NE(wait_for_page("tab-1", "app://localhost/games.html"), nullptr);
    EXPECT_EQ((*invoke("main", "get_tabs"))[0]["title"], "games");
    // Neither b.html nor the quorvex games page added an entry, leaving only a.html's.
    EXPECT_EQ(invoke("main", "get_history")->size(), 1u);
}

// The loop runs inside the main page, so every create, switch and close goes through the bridge
// back to back, each awaited before the next; 180s is the eval time limit. Afterwards only tab-200
// may remain, and every older window must be destroyed.
TEST_F(TabWindowsTest, TwoHundredTabsInARowLeaveOneWindowPerTab) {
    auto outcome = eval("main", R"JS(
        const inv = (c, a) => __HOST__.core.invoke(c, a);
        let previous = null;
        for (let i = 0; i < 200; i++) {
          const tab = await inv('create_tab', {});
          await inv('switch_tab', { tabId: tab.id });
          if (previous) await inv('close_tab', { tabId: previous });
          previous = tab.id;
        }
        return (await inv('get_tabs', {})).map(t => t.id);)JS",
                        180s);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(*outcome, nlohmann::json{"tab-200"});
    ASSERT_TRUE(pump_until([&] { return tab_windows() == 1u; }))
        << "windows: " << browser().windows().labels().size();
    EXPECT_EQ(invoke("main", "get_active_tab"), "tab-200");
}

// Closing the main window must end the browser and leave no labelled window behind.
TEST_F(TabWindowsTest, ClosingTheMainWindowClosesTheTabsAndEnds) {
    ASSERT_TRUE(invoke("main", "create_tab", nlohmann::json::object()));
    gtk_window_close(browser().windows().window("main"));
    ASSERT_TRUE(pump_until([&] { return !browser().running(); }));
    EXPECT_TRUE(browser().windows().labels().empty());
}

class FirstTabTest : public BrowserTest {};

// With default options the first tab comes after a delay: the host state holds no tab right after
// start, and tab-1 appears no sooner than 290 ms later, active and recorded with the welcome
// address, the title "New Tab" and incognito false.
TEST_F(FirstTabTest, TheFirstTabOpensOnTheWelcomePageShortlyAfterStart) {
    platform::BrowserOptions options;
    const auto started = std::chrono::steady_clock::now();
    start(options);
    // Reads the tab list straight from host state under its lock rather than through the bridge.
    EXPECT_TRUE(browser().state().tabs.lock().value()->empty()) << "no tab before the delay";
    ASSERT_TRUE(pump_until([&] {
        return view("tab-1") != nullptr && **browser().state().active_tab.lock() == "tab-1";
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 290ms);
    const auto tabs = **browser().state().tabs.lock();
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0], (TabInfo{"tab-1", "quorvex://eula", "New Tab", false}));
    EXPECT_EQ(**browser().state().active_tab.lock(), "tab-1");
    EXPECT_NE(wait_for_page("tab-1", "app://localhost/eula.html"), nullptr);
}

}  // namespace
}  // namespace quorvex::test
