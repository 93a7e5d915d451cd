// The shell page in the main window: its controls and shortcuts driven by script, checked
// against the host's tab records and against what the strip, title row and menu show.

#include <cstdlib>
#include <filesystem>

#include "page_test.hpp"

namespace quorvex::test {
namespace {

// Each test body starts only after the shell page has loaded in the main window.
class ShellTest : public PageTest {
  protected:
    void SetUp() override {
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
    }

    // A failed eval is recorded as a non-fatal failure with its script text, and a null JSON is
    // returned, so the caller's comparison fails rather than the test stopping.
    nlohmann::json shell(const std::string& body) {
        auto result = eval("main", body);
        EXPECT_TRUE(result.has_value()) << body << ": " << result.error();
        return result.value_or(nlohmann::json());
    }

    // The strip as drawn: each tab's title text and classes, and whether "+" ends it.
    nlohmann::json strip() {
        // markup counts <b> elements inside each tab, which shows whether title text was parsed as
        // markup. plusLast checks that the new-tab button is the row's last child.
        return shell(R"JS(
            const row = document.getElementById('tabrow');
            return {
              tabs: [...row.querySelectorAll('.tab')].map(t => ({
                title: t.querySelector('.tt').textContent, cls: t.className,
                icon: t.querySelector('.ti').textContent, markup: t.querySelectorAll('b').length })),
              plusLast: row.lastElementChild !== null && row.lastElementChild.className === 'ntb',
              children: row.children.length,
            };)JS");
    }

    // Waits until the strip has drawn the host's current list.
    bool strip_follows_host() {
        // Matches when the drawn tab count equals the host's record count and, for each tab in
        // order, the title matches the host's and the " on" class appears only on the active tab.
        // "tab inc" has no " on", so an incognito tab counts as inactive.
        return pump_until([&] {
            const auto records = tab_records();
            const auto drawn = strip();
            if (!drawn.is_object() || drawn["tabs"].size() != records.size()) {
                return false;
            }
            for (std::size_t i = 0; i < records.size(); ++i) {
                const std::string cls = drawn["tabs"][i]["cls"];
                const bool on = cls.find(" on") != std::string::npos;
                if (drawn["tabs"][i]["title"] != records[i].title ||
                    on != (records[i].id == active_id())) {
                    return false;
                }
            }
            return true;
        });
    }

    // Sets the field's value directly and then dispatches Enter; the key-press result is returned
    // but ignored here.
    void type_and_enter(const std::string& text) {
        shell("const field = document.getElementById('url'); field.focus(); field.value = " +
              nlohmann::json(text).dump() + "; return " + key_press_script("Enter", false, false) +
              ";");
    }

    // markup counts child elements of #ttl, so a title that was parsed as HTML shows up as a
    // nonzero value.
    nlohmann::json title_row() {
        return shell(R"JS(
            const ttl = document.getElementById('ttl');
            return { ttl: ttl.textContent, markup: ttl.children.length,
                     field: document.getElementById('url').value };)JS");
    }

    // The menu counts as open only while #qmenu is in the document.
    bool menu_open() { return shell("return document.getElementById('qmenu') !== null;") == true; }

    // Asserts that the menu is closed first, so a menu left open by an earlier step is caught
    // here.
    void open_menu() {
        ASSERT_FALSE(menu_open());
        shell(click_script("#menuBtn") + "; return true;");
        ASSERT_TRUE(menu_open());
        // The outside-click listener is armed a moment after the menu opens.
        pump_for(50ms);
    }

    // Clicks the first menu row whose text contains text; a missing row fails the assertion
    // instead of throwing in the page.
    void click_menu_entry(const std::string& text) {
        const auto clicked = shell(
            "const row = [...document.querySelectorAll('#qmenu .mi')]"
            ".find(r => r.textContent.includes(" +
            nlohmann::json(text).dump() + ")); if (!row) return false; row.click(); return true;");
        ASSERT_EQ(clicked, true) << text;
    }
};

TEST_F(ShellTest, FreshShellShowsOnlyTheNewTabButtonAndOffersItsNames) {
    const auto drawn = strip();
    // The only child of the tab row is the "+" button.
    EXPECT_EQ(drawn["children"], 1);
    EXPECT_EQ(drawn["plusLast"], true);
    EXPECT_EQ(shell("return document.querySelector('.ntb').title;"), "New Tab (Ctrl+T)");
    EXPECT_EQ(title_row()["ttl"], "QuorvexAI Browser");
    // The page's own state before any tab: no tabs, no active id, and the AI flag off.
    EXPECT_EQ(shell("return [tabs, activeId, aiOpen];"),
              (nlohmann::json{nlohmann::json::array(), nullptr, false}));
    // The self-test page and the host rely on these names.
    EXPECT_EQ(shell(R"JS(
        return ['inv', 'esc', 'newTab', 'goBack', 'goFwd', 'doReload', 'bookmarkThis', 'toggleAI',
                'showMenu', 'closeMenu', 'renderTabs', 'createNtb', 'winMin', 'winMax', 'winClose',
                'showEnginePanel', 'onTabsUpdated', 'onTabSwitched']
          .filter(name => typeof window[name] !== 'function');)JS"),
              nlohmann::json::array());
    // esc escapes &, < and > but leaves double quotes; it turns null and undefined into "" and
    // escapes an existing entity again, so "&lt;" becomes "&amp;lt;".
    EXPECT_EQ(shell("return [esc('a & <b> \"c\"'), esc(null), esc(undefined), esc('&lt;')];"),
              (nlohmann::json{"a &amp; &lt;b&gt; \"c\"", "", "", "&amp;lt;"}));
}

TEST_F(ShellTest, EnterInTheAddressFieldNavigatesTheActiveTabAndTheStripShowsTheNewTitle) {
    LoopbackServer server;
    server.serve("/page.html", "<!DOCTYPE html><title>page</title><p>page</p>");
    shell(click_script(".ntb") + "; return true;");
    ASSERT_TRUE(wait_for_tab_url("tab-1", "quorvex://newtab"));
    ASSERT_NE(wait_for_page("tab-1", "app://localhost/newtab.html"), nullptr);

    const std::string address = server.url("/page.html");
    // The leading spaces are typed, but the wait below expects the address without them.
    type_and_enter("  " + address);
    ASSERT_TRUE(wait_for_tab_url("tab-1", address));
    ASSERT_NE(wait_for_page("tab-1", address), nullptr);
    ASSERT_TRUE(strip_follows_host());
    const std::string host = server.url("").substr(std::string("http://").size());
    EXPECT_EQ(strip()["tabs"][0]["title"], host);
    // The field keeps the text exactly as typed, spaces included.
    EXPECT_EQ(title_row()["field"], "  " + address) << "the field keeps the typed text";
    EXPECT_EQ(shell("return document.activeElement === document.getElementById('url');"), false)
        << "Enter takes the focus off the field";
}

TEST_F(ShellTest, TitlesShowAsTextAndTheTitleRowFollowsSwitches) {
    shell(click_script(".ntb") + "; return true;");
    ASSERT_TRUE(wait_for_tab_url("tab-1", "quorvex://newtab"));
    // The host titles an internal address by what follows the scheme, markup included.
    const std::string marked = "quorvex://<b>bold</b>&amp;<img src=x onerror=window.ran=1>";
    type_and_enter(marked);
    ASSERT_TRUE(wait_for_tab_url("tab-1", marked));
    ASSERT_TRUE(strip_follows_host());
    auto drawn = strip();
    // The markup is shown as literal text, and 690 confirms that no <b> element was created.
    EXPECT_EQ(drawn["tabs"][0]["title"], "<b>bold</b>&amp;<img src=x onerror=window.ran=1>");
    EXPECT_EQ(drawn["tabs"][0]["markup"], 0);

    shell(click_script(".ntb") + "; return true;");
    ASSERT_TRUE(wait_for_tab_url("tab-2", "quorvex://newtab"));
    // A fresh new-tab page shows "New Tab" in the title row.
    ASSERT_TRUE(pump_until([&] { return title_row()["ttl"] == "New Tab"; }));
    EXPECT_EQ(title_row()["field"], "") << "a new-tab page shows an empty field";
    // "quorvex://" alone leaves the tab an empty title.
    type_and_enter("quorvex://");
    ASSERT_TRUE(wait_for_tab_url("tab-2", "quorvex://"));
    ASSERT_TRUE(strip_follows_host());

    struct Case {
        int index;
        nlohmann::json shown;
    };
    const Case cases[] = {
        {0,
         {{"ttl", "<b>bold</b>&amp;<img src=x onerror=window.ran=1>"},
          {"markup", 0},
          {"field", marked}}},
        {1, {{"ttl", "QuorvexAI Browser"}, {"markup", 0}, {"field", "quorvex://"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        shell("document.querySelectorAll('#tabrow .tab')[" + std::to_string(c.index) +
              "].click(); return true;");
        // Switching tabs by clicking in the strip must bring the title row to that tab's title and
        // address.
        EXPECT_TRUE(pump_until([&] { return title_row() == c.shown; })) << title_row().dump();
        EXPECT_TRUE(strip_follows_host());
    }
    // window.ran is still undefined, so the onerror handler in the typed title never ran.
    EXPECT_EQ(shell("return window.ran === undefined;"), true);
}

// The steps run in order, each on the tabs the previous step left behind. For example, the close
// glyph hits the first tab (tab-1, inactive), Ctrl+W then closes the active tab-3 and makes tab-2
// active, and a second AI click opens nothing new.
TEST_F(ShellTest, ButtonsAndShortcutsChangeTheTabsAsTheHostReports) {
    struct Step {
        const char* what;
        std::string script;
        std::vector<TabInfo> tabs;
        const char* active;
        nlohmann::json answer;  // what the script evaluates to, when it matters
    };
    const TabInfo t1{"tab-1", "quorvex://newtab", "New Tab", false};
    const TabInfo t2{"tab-2", "quorvex://newtab", "New Tab", false};
    const TabInfo t3{"tab-3", "quorvex://newtab", "New Tab", true};
    const TabInfo t4{"tab-4", "quorvex://ai", "New Tab", false};
    const TabInfo t5{"tab-5", "quorvex://ai", "New Tab", false};
    // Ctrl+Shift+T and Ctrl+N answer false and leave the tabs unchanged; t3 is the incognito tab
    // that Ctrl+Shift+N opens.
    const Step steps[] = {
        {"Ctrl+W before any tab", key_press_script("w", true, false), {}, "", true},
        {"star before any tab", click_script(".bb[title=Bookmark]"), {}, "", nullptr},
        {"+", click_script(".ntb"), {t1}, "tab-1", nullptr},
        {"Ctrl+T", key_press_script("t", true, false), {t1, t2}, "tab-2", true},
        {"Ctrl+Shift+N", key_press_script("N", true, true), {t1, t2, t3}, "tab-3", true},
        {"Ctrl+Shift+T", key_press_script("T", true, true), {t1, t2, t3}, "tab-3", false},
        {"Ctrl+N", key_press_script("n", true, false), {t1, t2, t3}, "tab-3", false},
        {"close glyph of an inactive tab",
         click_script("#tabrow .tab .tc"),
         {t2, t3},
         "tab-3",
         nullptr},
        {"Ctrl+W", key_press_script("w", true, false), {t2}, "tab-2", true},
        {"AI button", click_script(".bb.ai"), {t2, t4}, "tab-4", nullptr},
        {"AI button again", click_script(".bb.ai"), {t2, t4}, "tab-4", nullptr},
        {"Ctrl+Shift+Z", key_press_script("Z", true, true), {t2, t4, t5}, "tab-5", true},
        {"Ctrl+Shift+z", key_press_script("z", true, true), {t2, t4, t5}, "tab-5", true},
        {"star", click_script(".bb[title=Bookmark]"), {t2, t4, t5}, "tab-5", nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto answer = shell("return " + step.script + ";");
        // The answer is compared only where the step gives one; null means it does not matter.
        if (!step.answer.is_null()) {
            EXPECT_EQ(answer, step.answer) << "default action suppressed";
        }
        // The result of this wait is ignored, and the extra 200 ms lets any late change arrive
        // before the exact checks below.
        pump_until([&] { return tab_records() == step.tabs && active_id() == step.active; });
        pump_for(200ms);
        EXPECT_EQ(tab_records(), step.tabs);
        EXPECT_EQ(active_id(), step.active);
        EXPECT_TRUE(strip_follows_host()) << strip().dump();
    }
    // Only the last star, pressed while tab-5 was active, made a bookmark; the star pressed before
    // any tab existed made none.
    ASSERT_EQ(bookmarks().size(), 1u) << "only the star with an active tab bookmarks";
    EXPECT_EQ(bookmarks()[0].title, "New Tab");
    EXPECT_EQ(bookmarks()[0].url, "quorvex://ai");
}

TEST_F(ShellTest, IncognitoTabsAreMarkedInTheStrip) {
    // The incognito tab-1 opens first; "+" then opens tab-2, which becomes active.
    shell("return " + key_press_script("N", true, true) + ";");
    shell(click_script(".ntb") + "; return true;");
    ASSERT_TRUE(pump_until([&] { return tab_records().size() == 2u; }));
    ASSERT_TRUE(strip_follows_host());
    const auto drawn = strip();
    EXPECT_EQ(drawn["tabs"][0]["icon"], "🕶");
    EXPECT_EQ(drawn["tabs"][0]["cls"], "tab inc");
    EXPECT_EQ(drawn["tabs"][1]["icon"], "🌐");
    EXPECT_EQ(drawn["tabs"][1]["cls"], "tab on");
    EXPECT_EQ(drawn["plusLast"], true);
}

TEST_F(ShellTest, ControlLSelectsTheAddressField) {
    shell("document.getElementById('url').value = 'some text'; return true;");
    // Ctrl+L focuses the field and selects all 9 characters of "some text".
    EXPECT_EQ(shell("return " + key_press_script("l", true, false) + ";"), true);
    EXPECT_EQ(shell(R"JS(
        const field = document.getElementById('url');
        return [document.activeElement === field, field.selectionStart, field.selectionEnd];)JS"),
              (nlohmann::json{true, 0, 9}));
}

TEST_F(ShellTest, BackForwardAndReloadActInTheActiveTab) {
    LoopbackServer server;
    server.serve("/a.html", "<!DOCTYPE html><title>a</title><a id=next href='/b.html'>b</a>");
    server.serve("/b.html", "<!DOCTYPE html><title>b</title>");
    shell(click_script(".ntb") + "; return true;");
    ASSERT_TRUE(wait_for_tab_url("tab-1", "quorvex://newtab"));
    type_and_enter(server.url("/a.html"));
    ASSERT_NE(wait_for_page("tab-1", server.url("/a.html")), nullptr);
    // Following a link gives tab-1 a back and a forward entry for the buttons below.
    ASSERT_TRUE(eval("tab-1", "document.getElementById('next').click(); return true;"));
    ASSERT_NE(wait_for_page("tab-1", server.url("/b.html")), nullptr);

    shell(click_script(".nb[title=Back]") + "; return true;");
    EXPECT_NE(wait_for_page("tab-1", server.url("/a.html")), nullptr);
    shell(click_script(".nb[title=Forward]") + "; return true;");
    EXPECT_NE(wait_for_page("tab-1", server.url("/b.html")), nullptr);

    struct Case {
        const char* what;
        std::string script;
    };
    const Case reloads[] = {
        {"reload button", click_script(".nb[title=Reload]")},
        {"Ctrl+R", key_press_script("r", true, false)},
        {"F5", key_press_script("F5", false, false)},
    };
    for (const auto& c : reloads) {
        SCOPED_TRACE(c.what);
        // A reload discards page globals, so an undefined marker afterwards proves that the page
        // really loaded again.
        ASSERT_TRUE(eval("tab-1", "window.marker = 1; return true;"));
        shell("return " + c.script + ";");
        EXPECT_TRUE(pump_until([&] {
            return wait_for_page("tab-1", server.url("/b.html")) != nullptr &&
                   eval("tab-1", "return window.marker === undefined;") == true;
        })) << "the page was loaded again";
    }
}

TEST_F(ShellTest, MenuShowsItsEntriesAndTheEngineStatus) {
    open_menu();
    const auto entries = shell(R"JS(
        return [...document.getElementById('qmenu').children].map(el => el.className === 'msep'
          ? '---'
          : [[...el.childNodes].filter(n => n.nodeType === 3).map(n => n.textContent).join(''),
             el.querySelector('.hint') ? el.querySelector('.hint').textContent : '',
             getComputedStyle(el).color]);)JS");
    const nlohmann::json expected = nlohmann::json::parse(R"J([
        ["➕ New Tab", "Ctrl+T", "rgb(224, 228, 239)"],
        ["🕶 Incognito Tab", "Ctrl+Shift+N", "rgb(224, 228, 239)"],
        "---",
        ["⚡ AI Synod", "", "rgb(224, 228, 239)"],
        ["🎮 Play Games — Free!", "", "rgb(34, 197, 94)"],
        ["🏠 Home", "", "rgb(224, 228, 239)"],
        "---",
        ["⚙ Engine Settings", "", "rgb(162, 155, 254)"],
        ["🧪 Run Auto Tests", "", "rgb(245, 158, 11)"],
        ["ℹ About QuorvexAI", "", "rgb(224, 228, 239)"],
        ["🧸 Kids mode…", "", "rgb(34, 197, 94)"],
        "---"])J");
    // The engine status line comes last; its text changes when the status arrives.
    ASSERT_EQ(entries.size(), expected.size() + 1) << entries.dump();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i], expected[i]) << i;
    }
    // The engine status line is checked here only by its color; its text is checked below.
    EXPECT_EQ(entries.back()[2], "rgb(59, 72, 97)");
    // With this host the independent engine is reported as not compiled.
    EXPECT_TRUE(pump_until([&] {
        return shell("return document.getElementById('miEngine').textContent;") ==
               "Engine: 🌐 Webview | Independent: ❌ not compiled";
    })) << shell("return document.getElementById('miEngine').textContent;");
    // The menu's top edge is at 82 px, it sits 6 px from the right edge and it is 240 px wide.
    EXPECT_EQ(shell(R"JS(
        const menu = document.getElementById('qmenu').getBoundingClientRect();
        return [menu.top, innerWidth - menu.right, menu.width];)JS"),
              (nlohmann::json{82, 6, 240}));
}

// The ways to close an open menu without choosing an entry.
struct CloseRoute {
    const char* route;
    std::string script;
};
// Also used by the test that checks the tab window is hidden and shown again around the menu.
std::vector<CloseRoute> menu_close_routes() {
    return {
        {"menu button again", click_script("#menuBtn")},
        {"click outside", click_script("#ttl")},
        {"Escape", key_press_script("Escape", false, false)},
    };
}

TEST_F(ShellTest, MenuClosesByEveryRoute) {
    const auto cases = menu_close_routes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        open_menu();
        shell(c.script + "; return true;");
        EXPECT_TRUE(pump_until([&] { return !menu_open(); }));
        // The pause lets the delayed outside-click listener of the just-closed menu settle before
        // the next open.
        pump_for(50ms);
    }
    // A click inside the menu that is no entry leaves it open.
    open_menu();
    // A click on the engine status line, which is no entry, must leave the menu open.
    shell(click_script("#miEngine") + "; return true;");
    pump_for(50ms);
    EXPECT_TRUE(menu_open());
    shell(click_script("#menuBtn") + "; return true;");
    EXPECT_FALSE(menu_open());
    pump_for(50ms);

    // A quick open-close-open leaves no stale listener behind that would close the new menu.
    shell(click_script("#menuBtn") + "; " + click_script("#menuBtn") + "; return true;");
    // After a quick open and close, the outside-click listener armed by the first open must not
    // close the menu opened next.
    pump_for(50ms);
    open_menu();
    shell(click_script("#url") + "; return true;");
    EXPECT_FALSE(menu_open());
    shell(click_script("#menuBtn") + "; return true;");
    pump_for(50ms);
    // The outside click on #url closed the menu and was used up, so the next button click opens
    // the menu again.
    EXPECT_TRUE(menu_open()) << "the previous outside click was used up";
}

TEST_F(ShellTest, MenuEntriesRunTheirCommandsAndCloseTheMenu) {
    // An active tab is needed so that "Engine Settings" has a tab to navigate.
    shell(click_script(".ntb") + "; return true;");
    ASSERT_TRUE(wait_for_tab_url("tab-1", "quorvex://newtab"));
    struct Case {
        const char* entry;
        bool opens_tab;
        const char* url;
        bool incognito;
    };
    // Every entry except "Engine Settings" opens a new tab; that entry navigates the tab that was
    // active before.
    const Case cases[] = {
        {"➕ New Tab", true, "quorvex://newtab", false},
        {"🕶 Incognito Tab", true, "quorvex://newtab", true},
        {"⚡ AI Synod", true, "quorvex://ai", false},
        {"🎮 Play Games — Free!", true, "quorvex://games", false},
        {"🏠 Home", true, "quorvex://newtab", false},
        {"🧪 Run Auto Tests", true, "quorvex://test", false},
        {"ℹ About QuorvexAI", true, "quorvex://about", false},
        {"⚙ Engine Settings", false, "quorvex://engine", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto before = tab_records();
        const std::string active_before = active_id();
        open_menu();
        click_menu_entry(c.entry);
        EXPECT_FALSE(menu_open());
        if (c.opens_tab) {
            ASSERT_TRUE(pump_until([&] { return tab_records().size() == before.size() + 1; }));
            const TabInfo opened = tab_records().back();
            EXPECT_EQ(opened.url, c.url);
            EXPECT_EQ(opened.incognito, c.incognito);
            // The tab opened last in the host's records must become the active one.
            EXPECT_TRUE(pump_until([&] { return active_id() == opened.id; }));
        } else {
            EXPECT_TRUE(wait_for_tab_url(active_before, c.url));
            EXPECT_EQ(tab_records().size(), before.size()) << "the active tab is navigated";
        }
        // A short pause so the previous entry's effects settle before the next case opens the
        // menu.
        pump_for(100ms);
    }
}

TEST_F(ShellTest, EngineStatusLineReadsTheStatusText) {
    struct Case {
        const char* status;
        const char* line;
    };
    const Case cases[] = {
        {R"({"active":"independent","independent_compiled":true})",
         "Engine: 🧩 Independent | Independent: ✅ compiled"},
        {R"({"active":"webview","independent_compiled":false})",
         "Engine: 🌐 Webview | Independent: ❌ not compiled"},
        {"not json", "Loading engine..."},
        {"null", "Loading engine..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // window.inv is replaced by a stub that resolves the status text for get_engine_status and
        // null for any other command.
        shell("window.inv = (cmd) => Promise.resolve(cmd === 'get_engine_status' ? " +
              nlohmann::json(c.status).dump() + " : null); return true;");
        open_menu();
        // Gives the stub's promise time to resolve and the line to be updated.
        pump_for(100ms);
        EXPECT_EQ(shell("return document.getElementById('miEngine').textContent;"), c.line);
        shell("closeMenu(); return true;");
    }
    // A status that arrives after the menu closed touches nothing.
    shell(R"JS(
        window.inv = () => new Promise(resolve => setTimeout(() => resolve('{"active":"webview"}'), 100));
        showMenu(); closeMenu(); return true;)JS");
    pump_for(200ms);
    EXPECT_FALSE(menu_open());
}

TEST_F(ShellTest, CloseButtonEndsTheBrowser) {
    shell(click_script(".ntb") + "; return true;");
    ASSERT_TRUE(wait_for_tab_url("tab-1", "quorvex://newtab"));
    // The click is made after the script has answered: the window it closes takes the view, and
    // with it the script's answer, away.
    shell("setTimeout(() => { " + click_script(".wbtn.x") + "; }, 0); return true;");
    // The close button stops the browser, and no window labels remain.
    ASSERT_TRUE(pump_until([&] { return !browser().running(); }));
    EXPECT_TRUE(browser().windows().labels().empty());
}

// Starts the browser without waiting for the shell page.
class ShellStartTest : public ShellTest {
  protected:
    // Unlike ShellTest, it does not wait for the shell page to load.
    void SetUp() override { start(); }
};

TEST_F(ShellStartTest, TabsOpenedBeforeTheShellHasLoadedAppearOnceItHas) {
    // The main loop has not run yet, so the shell page is still loading: the host's
    // notifications for this tab reach no page.
    ASSERT_TRUE(browser().tabs().create_tab(std::string("quorvex://about"), std::nullopt));
    // Only now is the main loop run, and the shell loads with the tab already in the host's
    // records.
    ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
    EXPECT_TRUE(strip_follows_host()) << strip().dump();
    EXPECT_EQ(strip()["tabs"].size(), 1u);
    EXPECT_EQ(title_row(),
              (nlohmann::json{{"ttl", "New Tab"}, {"markup", 0}, {"field", "quorvex://about"}}));
    // The page's own state has picked up the tab as active, with exactly one tab.
    EXPECT_EQ(shell("return [activeId, tabs.length];"), (nlohmann::json{"tab-1", 1}));
}

// The active tab's window lies over the main window below the band, where the menu opens. While
// the menu is open the host hides that window (setTabsCovered on the current window) and shows
// it again when the menu closes, whichever way it closes.
TEST_F(ShellTest, MenuUncoversItselfWhileOpenAndShowsTheTabAfterwards) {
    shell(click_script(".ntb") + "; return true;");
    ASSERT_TRUE(wait_for_tab_url("tab-1", "quorvex://newtab"));
    // The tab window must be visible before the menu can be shown to hide it.
    ASSERT_TRUE(pump_until([&] { return visible("tab-1"); }));
    auto cases = menu_close_routes();
    // A fourth route: choosing an entry, which closes the menu as well.
    cases.push_back({"an entry",
                     "[...document.querySelectorAll('#qmenu .mi')].find(r => "
                     "r.textContent.includes('Engine Settings')).click()"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        open_menu();
        // While the menu is open, the active tab's window must be hidden.
        EXPECT_TRUE(pump_until([&] { return !visible(active_id()); }))
            << "the tab window is hidden while the menu is open";
        shell(c.script + "; return true;");
        EXPECT_FALSE(menu_open());
        // Once the menu closes, by whichever route, the tab's window must be visible again.
        EXPECT_TRUE(pump_until([&] { return visible(active_id()); }))
            << "the tab window is shown again";
    }
}

// Not a test: takes the README's screenshots of the real browser under the X display.
// Run with QUORVEX_SCREENSHOT_DIR set and --gtest_also_run_disabled_tests; needs ImageMagick.
TEST_F(ShellTest, DISABLED_TakeScreenshots) {
    const char* folder = std::getenv("QUORVEX_SCREENSHOT_DIR");
    if (folder == nullptr) {
        GTEST_SKIP() << "QUORVEX_SCREENSHOT_DIR is not set";
    }
    GtkWindow* main = browser().windows().window("main");
    // The main window is placed at the display's origin for the shots.
    gtk_window_move(main, 0, 0);
    shell(click_script(".ntb") + "; return true;");
    ASSERT_TRUE(wait_for_tab_url("tab-1", "quorvex://newtab"));
    // An incognito second tab, so that both kinds of tab appear in the strip.
    shell(key_press_script("N", true, true) + "; return true;");
    ASSERT_TRUE(wait_for_tab_url("tab-2", "quorvex://newtab"));
    // Switches back to the first tab; the shot needs it active and its window shown.
    shell("document.querySelectorAll('#tabrow .tab')[0].click(); return true;");
    ASSERT_TRUE(pump_until([&] { return active_id() == "tab-1" && visible("tab-1"); }));
    ASSERT_NE(wait_for_page("tab-1", "app://localhost/newtab.html"), nullptr);
    ASSERT_TRUE(strip_follows_host());
    // A settling pause before the first shot.
    pump_for(3s);
    const auto shoot = [&](const std::string& name) {
        EXPECT_TRUE(take_screenshot(main, std::filesystem::path(folder) / name));
    };
    shoot("shell-two-tabs.png");
    open_menu();
    // Waits until the engine line no longer reads "Loading engine..."; the result of this wait is
    // ignored.
    pump_until([&] {
        return shell("return document.getElementById('miEngine').textContent;") !=
               "Loading engine...";
    });
    // The host steps the tab window aside while the menu is open.
    ASSERT_TRUE(pump_until([&] { return !visible("tab-1"); }));
    pump_for(2s);
    shoot("shell-menu.png");
}

}  // namespace
}  // namespace quorvex::test
