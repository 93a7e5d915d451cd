/*
 * Tests TabManager against an AppState and a FakeWindows that records windows, their locations,
 * rectangles and visibility, the scripts sent to the shell and a log of creations and
 * destructions. Each test drives create, switch, close, navigate and the shell announcements, then
 * checks the tab list and the active id in AppState together with what the fake saw. Ids come from
 * a counter that is never rewound. Every change to the list is reported to the shell as an
 * onTabsUpdated script, preceded by onTabSwitched when another tab becomes active.
 */
#include "core/tabs.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/navigation.hpp"
#include "fake_windows.hpp"

namespace quorvex {
namespace {

using test::FakeWindows;

class TabsTest : public ::testing::Test {
  protected:
    AppState state;
    FakeWindows windows;
    // Declared after state and windows, so both are built before TabManager takes them and outlive
    // it.
    TabManager tabs{state, windows, std::chrono::milliseconds(0)};

    std::vector<std::string> ids() {
        std::vector<std::string> ids;
        for (const auto& tab : **state.tabs.lock()) {
            ids.push_back(tab.id);
        }
        return ids;
    }
    std::optional<std::string> active() { return **state.active_tab.lock(); }
    // The guard is destroyed while the exception unwinds, which the poisoned-lock test relies on
    // to leave the lock poisoned.
    void poison(auto& guarded) {
        try {
            auto held = guarded.lock();
            throw std::runtime_error("fail while holding");
        } catch (const std::runtime_error&) {
        }
    }
};

TEST_F(TabsTest, CreateWithoutArgumentsOpensTheNewTabPageAndTellsTheShell) {
    auto created = tabs.create_tab(std::nullopt, std::nullopt);
    ASSERT_TRUE(created.has_value());
    // With no url and no incognito flag, a tab gets the new-tab address, the title "New Tab" and
    // incognito false.
    EXPECT_EQ(*created, (TabInfo{"tab-1", "quorvex://newtab", "New Tab", false}));
    EXPECT_EQ(active(), "tab-1");
    EXPECT_EQ(windows.visible_labels(), std::vector<std::string>{"tab-1"});
    EXPECT_EQ(windows.windows["tab-1"].location, "app://localhost/newtab.html");
    EXPECT_EQ(windows.windows["tab-1"].rect, (Rect{200, 184, 1400, 816}));
    // onTabSwitched writes its fields in the order id, url, title, incognito, while the entries of
    // onTabsUpdated come with their keys in byte order.
    EXPECT_EQ(
        windows.shell_scripts(),
        (std::vector<std::string>{
            R"(if(window.onTabSwitched) window.onTabSwitched({"id":"tab-1","url":"quorvex://newtab","title":"New Tab","incognito":false});)",
            R"(if(window.onTabsUpdated) window.onTabsUpdated({"active":"tab-1","tabs":[{"id":"tab-1","incognito":false,"title":"New Tab","url":"quorvex://newtab"}]});)"}));
}

TEST_F(TabsTest, AddressesArePassedAsGivenAndResolved) {
    struct Case {
        std::optional<std::string> url;
        const char* stored;
        const char* loads;
    };
    const Case cases[] = {
        {"quorvex://eula", "quorvex://eula", "app://localhost/eula.html"},
        {"", "", "app://localhost/newtab.html"},
        {"quorvex://terms", "quorvex://terms", "app://localhost/legal/terms-of-service.html"},
        {"abc.def", "abc.def", "app://localhost/newtab.html"},
        {"https://abc.def/x", "https://abc.def/x", "https://abc.def/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto created = tabs.create_tab(c.url, true);
        EXPECT_TRUE(created.has_value());
        if (!created.has_value()) {
            continue;
        }
        EXPECT_EQ(created->url, c.stored);
        EXPECT_TRUE(created->incognito);
        EXPECT_EQ(windows.windows[created->id].location, c.loads) << c.stored;
    }
}

TEST_F(TabsTest, IdsCountUpAndAreNeverReused) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    }
    ASSERT_TRUE(tabs.close_tab("tab-2"));
    auto fourth = tabs.create_tab(std::nullopt, std::nullopt);
    // Closing tab-2 does not free its number; the fourth creation still gets tab-4.
    EXPECT_EQ(fourth->id, "tab-4");
    EXPECT_EQ(ids(), (std::vector<std::string>{"tab-1", "tab-3", "tab-4"}));
}

TEST_F(TabsTest, ClosingTheActiveTabActivatesTheLastOneLeft) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    }
    ASSERT_TRUE(tabs.switch_tab("tab-1"));
    windows.scripts.clear();
    ASSERT_TRUE(tabs.close_tab("tab-1"));
    // The last entry of the list becomes active, not the neighbour of the closed tab.
    EXPECT_EQ(active(), "tab-3");
    EXPECT_EQ(windows.visible_labels(), std::vector<std::string>{"tab-3"});
    EXPECT_FALSE(windows.windows.contains("tab-1"));
    const auto scripts = windows.shell_scripts();
    // The two list pushes are identical, and the closed window is already gone when they are sent.
    ASSERT_EQ(scripts.size(), 3u) << "onTabSwitched, then two pushes";
    EXPECT_TRUE(scripts[0].starts_with("if(window.onTabSwitched)"));
    EXPECT_TRUE(scripts[1].starts_with("if(window.onTabsUpdated)"));
    EXPECT_EQ(scripts[1], scripts[2]);
}

TEST_F(TabsTest, ClosingAnInactiveTabChangesNothingButTheList) {
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    }
    windows.scripts.clear();
    ASSERT_TRUE(tabs.close_tab("tab-1"));
    EXPECT_EQ(active(), "tab-2");
    EXPECT_EQ(windows.visible_labels(), std::vector<std::string>{"tab-2"});
    // Only the list is pushed, with no onTabSwitched, because the active tab stays the same.
    EXPECT_EQ(windows.shell_scripts().size(), 1u);
}

TEST_F(TabsTest, ClosingTheOnlyTabOpensAFreshOne) {
    ASSERT_TRUE(tabs.create_tab(std::string("quorvex://eula"), std::nullopt));
    ASSERT_TRUE(tabs.close_tab("tab-1"));
    // The replacement tab opens the new-tab page rather than the address of the tab that was
    // closed.
    EXPECT_EQ(ids(), std::vector<std::string>{"tab-2"});
    EXPECT_EQ(active(), "tab-2");
    EXPECT_EQ((**state.tabs.lock())[0].url, "quorvex://newtab");
    EXPECT_EQ(windows.visible_labels(), std::vector<std::string>{"tab-2"});
}

TEST_F(TabsTest, UnlistedIdsAreHandledAsTheirOwnCases) {
    // With no tab at all, closing anything opens a new tab.
    ASSERT_TRUE(tabs.close_tab("tab-9"));
    EXPECT_EQ(ids(), std::vector<std::string>{"tab-1"});
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));

    windows.scripts.clear();
    ASSERT_TRUE(tabs.close_tab("tab-9"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"tab-1", "tab-2"}));
    ASSERT_EQ(windows.shell_scripts().size(), 1u) << "only the unchanged list is pushed";

    windows.scripts.clear();
    // Switching to an unlisted id still succeeds: it becomes the active id and every window is
    // hidden.
    ASSERT_TRUE(tabs.switch_tab("nope"));
    EXPECT_EQ(active(), "nope");
    EXPECT_TRUE(windows.visible_labels().empty());
    const auto scripts = windows.shell_scripts();
    ASSERT_EQ(scripts.size(), 1u) << "no onTabSwitched for an unlisted id";
    EXPECT_NE(scripts[0].find(R"({"active":"nope",)"), std::string::npos);
}

TEST_F(TabsTest, FailedWindowCreationKeepsTheCounterAndAddsNothing) {
    windows.fail_creation = true;
    auto failed = tabs.create_tab(std::nullopt, std::nullopt);
    ASSERT_FALSE(failed.has_value());
    // The error is "Tab create failed: " followed by the window layer's message.
    EXPECT_EQ(failed.error(), "Tab create failed: no window for you");
    EXPECT_TRUE(ids().empty());
    windows.fail_creation = false;
    // The failed attempt used tab-1, so the counter has moved on even though nothing was added.
    EXPECT_EQ(tabs.create_tab(std::nullopt, std::nullopt)->id, "tab-2");
}

TEST_F(TabsTest, PoisonedLocksAnswerThePoisonError) {
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    // Only the tab list is poisoned; every call below still has to answer with kPoisonedLockError
    // instead of going on.
    poison(state.tabs);
    const std::string poisoned(kPoisonedLockError);
    EXPECT_EQ(tabs.create_tab(std::nullopt, std::nullopt).error(), poisoned);
    EXPECT_EQ(tabs.switch_tab("tab-1").error(), poisoned);
    EXPECT_EQ(tabs.close_tab("tab-1").error(), poisoned);
    EXPECT_EQ(tabs.navigate_tab("abc.def").error(), poisoned);
    windows.scripts.clear();
    tabs.push_tab_state();
    EXPECT_TRUE(windows.shell_scripts().empty()) << "a poisoned list is not pushed";
}

TEST_F(TabsTest, TabRectangleFollowsTheMainWindowWithItsFallbacks) {
    struct Case {
        std::optional<MainWindowReading> reading;
        Rect expected;
    };
    // The reading is divided by its scale, then 84 is taken off the top for the toolbar: position
    // (400, 200) and size (2800, 1800) at scale 2 give x 200, y 100 + 84 = 184, width 1400, height
    // 900 - 84 = 816. With no reading, or one without figures, the fallback is x 100 and a 1400 by
    // 900 window. A height that would drop below 100 (150 - 84 = 66, or 0) becomes 100, and scale
    // 0 acts as scale 1.
    const Case cases[] = {
        {std::nullopt, Rect{100, 184, 1400, 816}},
        {MainWindowReading{std::pair{400.0, 200.0}, std::pair{2800.0, 1800.0}, 2.0},
         Rect{200, 184, 1400, 816}},
        {MainWindowReading{std::nullopt, std::nullopt, std::nullopt}, Rect{100, 184, 1400, 816}},
        {MainWindowReading{std::pair{10.0, 20.0}, std::pair{800.0, 150.0}, 1.0},
         Rect{10, 104, 800, 100}},
        {MainWindowReading{std::pair{10.0, 20.0}, std::pair{800.0, 0.0}, 1.0},
         Rect{10, 104, 800, 100}},
        {MainWindowReading{std::pair{10.0, 20.0}, std::pair{800.0, 600.0}, 0.0},
         Rect{10, 104, 800, 516}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tab_rect(main_window_bounds(c.reading)), c.expected);
    }
}

TEST_F(TabsTest, RefitMovesOnlyTheActiveTab) {
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    windows.reading = MainWindowReading{std::pair{50.0, 60.0}, std::pair{1000.0, 700.0}, 1.0};
    tabs.refit_active_tab();
    // tab-2 is active after the second creation; 60 + 84 = 144 and 700 - 84 = 616.
    EXPECT_EQ(windows.windows["tab-2"].rect, (Rect{50, 144, 1000, 616}));
    // tab-1 keeps the rectangle it was created with.
    EXPECT_EQ(windows.windows["tab-1"].rect, (Rect{200, 184, 1400, 816})) << "hidden ones wait";
}

TEST_F(TabsTest, AFreshShellIsToldTheActiveTabThenTheList) {
    // With no tab, the active id is sent as null and no onTabSwitched goes out.
    tabs.announce_to_shell();
    EXPECT_EQ(windows.shell_scripts(),
              std::vector<std::string>{
                  R"(if(window.onTabsUpdated) window.onTabsUpdated({"active":null,"tabs":[]});)"})
        << "with no tab yet only the empty list is sent";

    ASSERT_TRUE(tabs.create_tab(std::string("quorvex://ai"), true));
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    ASSERT_TRUE(tabs.switch_tab("tab-1"));
    windows.scripts.clear();
    tabs.announce_to_shell();
    // Announcing sends the active tab first, then the whole list in creation order, incognito
    // flags included.
    EXPECT_EQ(
        windows.shell_scripts(),
        (std::vector<std::string>{
            R"(if(window.onTabSwitched) window.onTabSwitched({"id":"tab-1","url":"quorvex://ai","title":"New Tab","incognito":true});)",
            R"(if(window.onTabsUpdated) window.onTabsUpdated({"active":"tab-1","tabs":[{"id":"tab-1","incognito":true,"title":"New Tab","url":"quorvex://ai"},{"id":"tab-2","incognito":false,"title":"New Tab","url":"quorvex://newtab"}]});)"}));
}

TEST_F(TabsTest, CoveredTabsStayHiddenUntilUncovered) {
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    tabs.set_tabs_covered(true);
    EXPECT_TRUE(windows.visible_labels().empty());
    // A switch or a new tab while covered shows nothing over the menu.
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    // A new tab becomes active while covered but its window stays hidden.
    EXPECT_TRUE(windows.visible_labels().empty());
    ASSERT_TRUE(tabs.navigate_tab("example.com"));
    EXPECT_TRUE(windows.visible_labels().empty());
    windows.reading = MainWindowReading{std::pair{50.0, 60.0}, std::pair{1000.0, 700.0}, 1.0};
    tabs.set_tabs_covered(false);
    // Uncovering shows the active tab and fits it to the current reading before showing it, so the
    // rectangle below follows the new reading.
    EXPECT_EQ(windows.visible_labels(), std::vector<std::string>{"tab-2"});
    EXPECT_EQ(windows.windows["tab-2"].rect, (Rect{50, 144, 1000, 616}));
}

TEST_F(TabsTest, ShellScriptsCarryAnyTitleAsData) {
    const TabInfo tab{"tab-1", "u", "a\"b\\c</script>\u2028d\u2029e", false};
    const std::string script = tab_switched_script(tab);
    EXPECT_EQ(script,
              "if(window.onTabSwitched) window.onTabSwitched({\"id\":\"tab-1\",\"url\":\"u\","
              "\"title\":\"a\\\"b\\\\c</script>\\u2028d\\u2029e\",\"incognito\":false});");
    EXPECT_EQ(tabs_updated_script(std::nullopt, {}),
              R"(if(window.onTabsUpdated) window.onTabsUpdated({"active":null,"tabs":[]});)");
}

// The same fixture, named apart for the navigation tests.
class NavigationTest : public TabsTest {};

TEST_F(NavigationTest, NavigatingReplacesTheWindowAndRecordsWebVisits) {
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    windows.scripts.clear();
    ASSERT_TRUE(tabs.navigate_tab("  abc.def  "));
    const auto tab = (**state.tabs.lock())[0];
    EXPECT_EQ(tab.url, "https://abc.def");
    EXPECT_EQ(tab.title, "abc.def");
    EXPECT_TRUE(windows.windows["tab-1"].visible);
    EXPECT_EQ(windows.windows["tab-1"].location, "https://abc.def");
    const auto history = **state.history.lock();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].title, "https://abc.def");
    EXPECT_EQ(history[0].url, "https://abc.def");
    EXPECT_TRUE(history[0].ts.ends_with("+00:00"));
    const auto scripts = windows.shell_scripts();
    ASSERT_EQ(scripts.size(), 1u) << "a push and no onTabSwitched";
    EXPECT_TRUE(scripts[0].starts_with("if(window.onTabsUpdated)"));
    // Navigation destroys the tab's window and creates a new one under the same label instead of
    // loading into the old one.
    EXPECT_EQ(windows.log,
              (std::vector<std::string>{"create tab-1", "destroy tab-1", "create tab-1"}));
}

TEST_F(NavigationTest, InternalAddressesLoadTheirPageWithoutHistory) {
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    struct Case {
        const char* typed;
        const char* title;
        const char* loads;
    };
    const Case cases[] = {
        {"quorvex://games", "games", "app://localhost/games.html"},
        {"quorvex://terms", "terms", "app://localhost/legal/terms-of-service.html"},
        {"quorvex://nothing", "nothing", "quorvex://nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto navigated = tabs.navigate_tab(c.typed);
        EXPECT_TRUE(navigated);
        if (!navigated) {
            continue;
        }
        EXPECT_EQ((**state.tabs.lock())[0].title, c.title);
        EXPECT_EQ(windows.windows["tab-1"].location, c.loads);
    }
    // No internal address is recorded in history.
    EXPECT_TRUE((**state.history.lock()).empty());
}

TEST_F(NavigationTest, TypedScriptAddressesNeverRun) {
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    ASSERT_TRUE(tabs.navigate_tab("javascript:alert(document.cookie)"));
    // Neither typed script address ever becomes the window location: the first loads the new-tab
    // page and the second goes to the search address.
    EXPECT_EQ(windows.windows["tab-1"].location, "app://localhost/newtab.html");
    ASSERT_TRUE(tabs.navigate_tab("javascript:alert(1)"));
    EXPECT_TRUE(windows.windows["tab-1"].location.starts_with(search_prefix()));
}

TEST_F(NavigationTest, WithoutAnActiveTabNothingHappens) {
    ASSERT_TRUE(tabs.navigate_tab("abc.def"));
    ASSERT_TRUE(tabs.go_back());
    ASSERT_TRUE(tabs.go_forward());
    ASSERT_TRUE(tabs.reload());
    // Each call succeeds without touching a window, sending a script or writing history.
    EXPECT_TRUE(windows.log.empty());
    EXPECT_TRUE(windows.scripts.empty());
    EXPECT_TRUE((**state.history.lock()).empty());
}

TEST_F(NavigationTest, FailedCreationLeavesTheTabWithoutAWindow) {
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    windows.fail_creation = true;
    auto failed = tabs.navigate_tab("abc.def");
    ASSERT_FALSE(failed.has_value());
    // The error is "Navigation failed: " followed by the window layer's message, and the old
    // window was already destroyed, so the tab keeps its url but has no window.
    EXPECT_EQ(failed.error(), "Navigation failed: no window for you");
    EXPECT_FALSE(windows.windows.contains("tab-1"));
    EXPECT_EQ((**state.tabs.lock())[0].url, "quorvex://newtab");
    EXPECT_TRUE((**state.history.lock()).empty());
}

TEST_F(NavigationTest, BackForwardAndReloadRunInTheActiveTab) {
    ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
    windows.scripts.clear();
    ASSERT_TRUE(tabs.go_back());
    ASSERT_TRUE(tabs.go_forward());
    ASSERT_TRUE(tabs.reload());
    // The fake records each script with the label of the window it ran in.
    EXPECT_EQ(windows.scripts, (std::vector<std::pair<std::string, std::string>>{
                                   {"tab-1", "window.history.back()"},
                                   {"tab-1", "window.history.forward()"},
                                   {"tab-1", "window.location.reload()"}}));
}

// 4 threads make 25 tabs each. ASSERT_TRUE inside a thread only leaves that thread's lambda, so a
// failure there shows up in the count below.
TEST_F(TabsTest, ConcurrentCreationsGetDistinctIdsInListOrder) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 25; ++i) {
                ASSERT_TRUE(tabs.create_tab(std::nullopt, std::nullopt));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto list = ids();
    ASSERT_EQ(list.size(), 100u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Ids match list positions only if taking a number and appending the tab happen under the
        // same lock.
        EXPECT_EQ(list[i], "tab-" + std::to_string(i + 1));
    }
    EXPECT_EQ(windows.windows.size(), 100u);
}

}  // namespace
}  // namespace quorvex
