// Kids mode in the real browser: entering from the shell's menu, the shell's and the hub's kids
// look, every refusal a page meets (commands, framework operations, links, navigations and
// shortcuts), the games still playing, the hub's mute against an audio recorder, leaving with the
// PIN and the lock after three wrong ones on a clock the test moves, the --kids start through the
// parent gate, and the stored choice across a restart.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include "core/kids_mode.hpp"
#include "page_test.hpp"

namespace quorvex::test {
namespace {

using json = nlohmann::json;

// Few hash iterations keep the tests quick; the rules do not depend on the count.
constexpr std::uint32_t kTestIterations = 1000;

// Counts the tones every audio context of a page makes, in the hub and in its game frames.
constexpr const char* kToneRecorder = R"JS(
(() => {
  const tones = [];
  window.__tones = tones;
  const node = () => ({ connect() {}, disconnect() {} });
  window.AudioContext = window.webkitAudioContext = class {
    constructor() { this.state = 'running'; this.currentTime = 0; this.destination = node(); }
    resume() { return Promise.resolve(); }
    createGain() {
      const gain = node();
      gain.gain = { value: 1, setValueAtTime() {}, exponentialRampToValueAtTime() {},
                    linearRampToValueAtTime() {} };
      return gain;
    }
    createOscillator() {
      const oscillator = node();
      oscillator.frequency = { value: 0, setValueAtTime(v) { this.value = v; } };
      oscillator.start = () => tones.push(oscillator.frequency.value);
      oscillator.stop = () => {};
      return oscillator;
    }
  };
})();
)JS";

class KidsModeBrowserTest : public PageTest {
  protected:
    // Builds the options every test starts the browser with. kids_flag stands for the --kids
    // start, first_tab asks for a first tab with no delay, and the choice file is this test's own.
    platform::BrowserOptions kids_options(bool kids_flag, bool first_tab) {
        platform::BrowserOptions options = quiet_options();
        options.kids = kids_flag;
        options.open_first_tab = first_tab;
        options.first_tab_delay = 0ms;
        options.kids_choice_file = choice_file_;
        // The kids clock is the clock's zero epoch plus clock_ms_, so time only moves when a test
        // assigns clock_ms_. For example, clock_ms_ = 30'000 reads as thirty seconds after the
        // start.
        options.kids_clock = [this] {
            return std::chrono::steady_clock::time_point{} +
                   std::chrono::milliseconds(clock_ms_.load());
        };
        // Hands out the queued gate_numbers_ in order and ignores the upper bound. Once the queue
        // is empty it returns the low end. With {7, 9, 11, 12} the first question uses 7 and 9 and
        // the next uses 11 and 12.
        options.kids_random = [this](int low, int) {
            if (gate_numbers_.empty()) {
                return low;
            }
            const int value = gate_numbers_.front();
            gate_numbers_.pop_front();
            return value;
        };
        // The restart test reads this same count back from the stored hash record.
        options.kids_pin_iterations = kTestIterations;
        return options;
    }

    // Waits for both the shell page in the "main" window and its window.__HOST__ bridge. Every
    // shell script and invoke after this goes through that bridge.
    void start_browser(bool kids_flag = false, bool first_tab = false) {
        start(kids_options(kids_flag, first_tab));
        ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
        ASSERT_TRUE(pump_until([&] { return eval("main", "return !!window.__HOST__;") == true; }));
    }

    // Removes the choice file after each test so a stored start-next-time choice does not reach
    // the next test. A missing file is ignored through the error code.
    void TearDown() override {
        PageTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove(choice_file_, ignored);
    }

    // Runs a script in the shell page. A failure is recorded as a non-fatal expectation showing
    // the script and its error, and a null json is returned so the test can go on.
    json shell(const std::string& body) {
        auto result = eval("main", body);
        EXPECT_TRUE(result.has_value()) << body << ": " << result.error();
        return result.value_or(json());
    }

    // Opens the menu and clicks the entry that holds `text`.
    ::testing::AssertionResult menu_entry(const std::string& text) {
        // Closes any menu left open first, so the click on the menu button opens a fresh menu
        // instead of toggling an open one shut.
        shell("if (document.getElementById('qmenu')) closeMenu(); " + click_script("#menuBtn") +
              "; return true;");
        // Passes the entry text through json dump so that quotes and characters such as the
        // ellipsis reach the script as a valid string literal.
        const auto clicked = shell(
            "const row = [...document.querySelectorAll('#qmenu .mi')]"
            ".find(r => r.textContent.includes(" +
            json(text).dump() + ")); if (!row) return false; row.click(); return true;");
        if (clicked != true) {
            return ::testing::AssertionFailure() << "no menu entry " << text;
        }
        return ::testing::AssertionSuccess();
    }

    // Waits until the dialog's data-step attribute equals the given step. A missing dialog reads
    // as null and never matches.
    bool dialog_step_is(const std::string& step) {
        return pump_until([&] {
            return eval("main",
                        "const d = document.getElementById('kidsDialog'); return d ? "
                        "d.dataset.step : null;") == step;
        });
    }

    // Fills the dialog's fields (by id) and presses its main button.
    void submit_dialog(const std::map<std::string, std::string>& fields,
                       std::optional<bool> start_next_time = std::nullopt) {
        // Sets each field through its value property. The map orders them by id, which does not
        // matter because nothing reacts until the main button is clicked.
        std::string body;
        for (const auto& [id, value] : fields) {
            body += "document.getElementById(" + json(id).dump() +
                    ").value = " + json(value).dump() + ";";
        }
        // Touches the start-next-time checkbox only when a value is given. An empty optional
        // leaves the box as the dialog drew it, for example the stored choice in the exit step.
        if (start_next_time) {
            body += "document.getElementById('kidsStart').checked = " +
                    std::string(*start_next_time ? "true" : "false") + ";";
        }
        shell(body + click_script("#kidsOk") + "; return true;");
    }

    // Returns an empty string when there is no error element or its text is not a string, so a
    // closed dialog never matches an expected error.
    std::string dialog_error() {
        const auto text = eval("main",
                               "const e = document.getElementById('kidsError'); return e ? "
                               "e.textContent : null;");
        return text && text->is_string() ? text->get<std::string>() : "";
    }

    // Waits for the dialog's answer to the last submit: the same error may already show from the
    // one before, and a submit made while the dialog still waits for an answer is dropped.
    bool dialog_error_becomes(const std::string& text) {
        return pump_until([&] {
            const auto busy = eval("main",
                                   "const d = document.getElementById('kidsDialog'); "
                                   "return !!(d && d.dataset.busy);");
            // Both checks are needed because an error text alone may be left from the submit
            // before. The first two wrong PINs, for instance, both show "That PIN is not right".
            return busy == false && dialog_error() == text;
        });
    }

    // Enters kids mode through the menu and waits for the games hub in the active tab.
    void enter_from_menu(const std::string& pin, bool start_next_time) {
        ASSERT_TRUE(menu_entry("Kids mode…"));
        ASSERT_TRUE(dialog_step_is("enter"));
        submit_dialog({{"kidsPin", pin}, {"kidsPinAgain", pin}}, start_next_time);
        // Waits for the browser's own kids state before the page checks, so the hub wait cannot
        // pass on a page from before entering.
        ASSERT_TRUE(pump_until([&] { return browser().kids().active(); }));
        ASSERT_TRUE(wait_for_hub());
    }

    bool wait_for_hub() {
        return pump_until([&] {
            const std::string id = active_id();
            return !id.empty() && tab_record(id).url == "quorvex://games" && view(id) != nullptr &&
                   !webkit_web_view_is_loading(view(id)) &&
                   view_uri(id) == "app://localhost/games.html" &&
                   eval(id, "return document.body.classList.contains('kids');") == true;
        });
    }

    // What the shell shows of kids mode.
    json shell_look() {
        // Each field tells whether that part of the shell is displayed, plus the titles in the tab
        // row. Tests compare the whole object, so any changed or extra key fails.
        return shell(R"JS(
            const shown = (el) => !!el && getComputedStyle(el).display !== 'none';
            return {
              kids: document.body.classList.contains('kids'),
              url: shown(document.getElementById('url')),
              newTab: shown(document.querySelector('.ntb')),
              ai: shown(document.querySelector('.bb.ai')),
              tabs: [...document.querySelectorAll('#tabrow .tab .tt')].map(t => t.textContent),
            };)JS");
    }

    // Opens the menu, reads every entry's text, and closes it again so later menu clicks start
    // from a closed menu.
    json menu_texts() {
        shell(click_script("#menuBtn") + "; return true;");
        const auto texts =
            shell("return [...document.querySelectorAll('#qmenu .mi')].map(r => r.textContent);");
        shell("closeMenu(); return true;");
        return texts;
    }

    // Reads the whole choice file as text. A missing file gives an empty string.
    std::string read_choice_file() {
        std::ifstream in(choice_file_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Builds the file name from the process id and the current test's name, so each test in each
    // run writes its own file under the temp directory.
    std::filesystem::path choice_file_ =
        std::filesystem::temp_directory_path() /
        ("quorvex-kids-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    // Milliseconds the fake kids clock adds to its epoch.
    std::atomic<long long> clock_ms_{0};
    // Numbers the kids random source hands out, front first.
    std::deque<int> gate_numbers_;
};

TEST_F(KidsModeBrowserTest, EnteringFromTheMenuShowsTheHubInTheKidsShell) {
    // Two extra tabs are made so that entering has something to hide (the about page) and
    // something to turn into the hub (the new tab page).
    start_browser();
    ASSERT_TRUE(invoke("main", "create_tab", {{"url", "quorvex://about"}}));
    ASSERT_TRUE(invoke("main", "create_tab", {{"url", "quorvex://newtab"}}));
    ASSERT_TRUE(pump_until([&] { return shell_look()["tabs"].size() == 2; }));
    EXPECT_EQ(shell_look(), json::parse(R"({"kids": false, "url": true, "newTab": true,
                                            "ai": true, "tabs": ["New Tab", "New Tab"]})"));

    // A PIN that is not typed the same twice, or is not four digits, is refused in the dialog.
    ASSERT_TRUE(menu_entry("Kids mode…"));
    ASSERT_TRUE(dialog_step_is("enter"));
    EXPECT_FALSE(visible("tab-2")) << "the tab steps aside while the dialog is open";
    submit_dialog({{"kidsPin", "1234"}, {"kidsPinAgain", "1243"}});
    EXPECT_TRUE(dialog_error_becomes("The two PINs do not match"));
    submit_dialog({{"kidsPin", "12a4"}, {"kidsPinAgain", "12a4"}});
    EXPECT_TRUE(dialog_error_becomes("The PIN must be exactly 4 digits"));
    EXPECT_FALSE(browser().kids().active());

    // The false argument unchecks start-next-time, which the final check on the choice file relies
    // on.
    submit_dialog({{"kidsPin", "1234"}, {"kidsPinAgain", "1234"}}, false);
    ASSERT_TRUE(pump_until([&] { return browser().kids().active(); }));
    ASSERT_TRUE(wait_for_hub());
    EXPECT_EQ(active_id(), "tab-2") << "the active tab itself shows the hub";
    // The tab row is polled because the shell redraws it after entering.
    ASSERT_TRUE(pump_until([&] { return shell_look()["tabs"].size() == 1; }));
    EXPECT_EQ(shell_look(), json::parse(R"({"kids": true, "url": false, "newTab": false,
                                            "ai": false, "tabs": ["games"]})"))
        << "the tab on the about page is hidden";
    EXPECT_TRUE(pump_until([&] { return visible("tab-2"); }));
    EXPECT_EQ(shell("return document.getElementById('kidsDialog') === null;"), true);
    EXPECT_EQ(menu_texts(), json::array({"🔓 Exit kids mode"}));
    // The hub: no way back to the browser, and a mute control.
    EXPECT_EQ(eval("tab-2", R"JS(
        const shown = (el) => getComputedStyle(el).display !== 'none' && !el.hidden;
        return { back: shown(document.getElementById('backLink')),
                 terms: shown(document.getElementById('termsLink')),
                 mute: shown(document.getElementById('muteBtn')) };)JS"),
              json::parse(R"({"back": false, "terms": false, "mute": true})"));
    // Passes if there is no file at all, or if the file records a null pin. Any stored hash fails
    // it.
    EXPECT_FALSE(std::filesystem::exists(choice_file_) &&
                 read_choice_file().find("\"pin\": null") == std::string::npos)
        << "without start-next-time no hash is stored: " << read_choice_file();
}

TEST_F(KidsModeBrowserTest, EveryCallThatWouldLeaveTheGamesIsRefusedWithItsReason) {
    // Each case runs its script in the page named by label, either the shell or the hub. The
    // promise must reject with exactly the text of the matching kids error constant.
    start_browser();
    ASSERT_TRUE(invoke("main", "create_tab", {{"url", "quorvex://about"}}));
    ASSERT_TRUE(invoke("main", "create_tab", {{"url", "quorvex://newtab"}}));
    enter_from_menu("1234", false);
    const std::string hub = active_id();
    ASSERT_EQ(hub, "tab-2");
    const std::string kOnlyGames(kids::kOnlyGamesError);
    const std::string kNoScripts(kids::kNoScriptsError);
    const std::string kExternal(kids::kNothingExternalError);
    // One refused call per row: a description for the trace, the page that makes the call, the
    // call, and the expected rejection text.
    const struct {
        const char* what;
        std::string label;
        std::string body;  // script whose promise must reject
        std::string error;
    } cases[] = {
        {"a new tab page", "main", "__HOST__.core.invoke('create_tab', {})", kOnlyGames},
        {"the AI page", "main", "__HOST__.core.invoke('create_tab', {url: 'quorvex://ai'})",
         kOnlyGames},
        {"an incognito new tab", "main",
         "__HOST__.core.invoke('create_tab', {url: 'quorvex://newtab', incognito: true})",
         kOnlyGames},
        {"a web site from the hub", hub,
         "__HOST__.core.invoke('create_tab', {url: 'https://example.com/'})", kOnlyGames},
        {"navigating to the new tab page", hub,
         "__HOST__.core.invoke('navigate_tab', {url: 'quorvex://newtab'})", kOnlyGames},
        {"navigating to typed text", "main",
         "__HOST__.core.invoke('navigate_tab', {url: 'example.com'})", kOnlyGames},
        {"climbing out of the games folder", hub,
         "__HOST__.core.invoke('navigate_tab', {url: 'app://localhost/games/../ai.html'})",
         kOnlyGames},
        {"switching to the hidden tab", "main",
         "__HOST__.core.invoke('switch_tab', {tabId: 'tab-1'})", kOnlyGames},
        {"running a script", hub, "__HOST__.core.invoke('script_execute', {code: '1+1'})",
         kNoScripts},
        {"opening a link outside", hub, "__HOST__.shell.open('https://example.com/')", kExternal},
        {"opening the download folder", "main", "__HOST__.shell.openDownloads()", kExternal},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Awaits the call and turns a rejection into its string. A call that goes through returns
        // 'resolved' and fails the comparison instead of failing the eval.
        const auto answer = eval(row.label, "try { await " + row.body +
                                                "; return 'resolved'; } catch (e) { return "
                                                "String(e); }");
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, row.error);
    }
    // Gives any refused call that still acted time to show up before the tab list and the
    // external-open record are checked.
    pump_for(300ms);
    EXPECT_EQ(tab_records().size(), 2u) << "no tab was made";
    EXPECT_EQ(tab_record("tab-1").url, "quorvex://about");
    EXPECT_EQ(active_id(), hub);
    // The hub's record must still point at the hub after the navigate attempts made from it.
    EXPECT_EQ(tab_record(hub).url, "quorvex://games");
    EXPECT_TRUE(opened_externally_.empty());

    // The games themselves stay open to pages: a second hub, a game page.
    const auto games = invoke("main", "create_tab", {{"url", "app://localhost/games/snake.html"}});
    ASSERT_TRUE(games) << games.error();
    EXPECT_TRUE(invoke("main", "switch_tab", {{"tabId", hub}}));
    EXPECT_TRUE(invoke("main", "navigate_tab", {{"url", "quorvex://games"}}));
}

TEST_F(KidsModeBrowserTest, LinksAndNavigationsOutOfTheHubGoNowhere) {
    // With no tab made first, entering from the menu gives the hub in whatever tab becomes active.
    // Each way out of it is then tried in turn.
    start_browser();
    enter_from_menu("1234", false);
    const std::string hub = active_id();
    // A link to the web with a new-window target, clicked for real, and a page that moves
    // itself or its frame away: each stays where it is.
    ASSERT_EQ(eval(hub, R"JS(
        const link = document.createElement('a');
        link.target = '_blank'; link.href = 'https://example.com/'; link.textContent = 'out';
        link.style = 'position:fixed;left:0;top:0;width:200px;height:100px;display:block;z-index:9';
        document.body.appendChild(link);
        return true;)JS"),
              true);
    // Lets the link lay out before the click. The point 20, 20 falls inside its fixed 200 by 100
    // box at the top left.
    pump_for(100ms);
    click(view(hub), 20, 20);
    pump_for(500ms);
    EXPECT_TRUE(opened_externally_.empty());
    // The window count must be the same as before the click.
    EXPECT_EQ(browser().windows().labels().size(), 2u) << "no window was opened";

    const struct {
        const char* what;
        const char* script;
    } moves[] = {
        {"the top page to the new tab page", "location.href = 'app://localhost/newtab.html'"},
        {"the top page to a web site", "location.href = 'https://example.com/'"},
        {"the back link", "document.getElementById('backLink').click()"},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.what);
        // act_later runs the move after the eval has returned, so the page can try to leave
        // without breaking the script call. Each case then waits and checks both the view's
        // address and the tab record.
        ASSERT_TRUE(act_later(hub, move.script));
        pump_for(600ms);
        EXPECT_EQ(view_uri(hub), "app://localhost/games.html");
        EXPECT_EQ(tab_record(hub).url, "quorvex://games");
    }
    // The frame with id "odd" asks for a page that is not a game. The check after it expects
    // about:blank in the frame's document.
    ASSERT_EQ(eval(hub,
                   "const f = document.createElement('iframe'); f.id = 'odd';"
                   "f.src = 'app://localhost/ai.html'; document.body.appendChild(f); return true;"),
              true);
    pump_for(800ms);
    EXPECT_EQ(eval(hub,
                   "const d = document.getElementById('odd').contentDocument;"
                   "return d ? d.location.href : 'no document';"),
              "about:blank")
        << "a frame cannot load a page that is not a game";
}

TEST_F(KidsModeBrowserTest, ShortcutsThatOpenTabsWindowsOrTheAiPageDoNothing) {
    // Each shortcut is pressed in the shell. After each one the tab count must not change, the AI
    // panel must stay closed, and the address field must not be focused.
    start_browser();
    enter_from_menu("1234", false);
    const std::size_t tabs_before = tab_records().size();
    const struct {
        const char* key;
        bool shift;
    } shortcuts[] = {{"t", false}, {"N", true}, {"Z", true}, {"z", true}, {"l", false}};
    for (const auto& shortcut : shortcuts) {
        SCOPED_TRACE(std::string(shortcut.shift ? "Ctrl+Shift+" : "Ctrl+") + shortcut.key);
        EXPECT_EQ(shell("return " + key_press_script(shortcut.key, true, shortcut.shift) + ";"),
                  true)
            << "the web view's own action is still suppressed";
        pump_for(300ms);
        EXPECT_EQ(tab_records().size(), tabs_before);
        // aiOpen is read as a shell global. The pair must stay [false, false] after every
        // shortcut.
        EXPECT_EQ(shell("return [aiOpen, document.activeElement === "
                        "document.getElementById('url')];"),
                  json::array({false, false}));
    }
}

TEST_F(KidsModeBrowserTest, EveryGameStillLoadsAndPlaysInTheHub) {
    // The hub's GAMES list must have 16 entries. Each one is picked in turn, and once loaded the
    // frame's document title must equal that game's name.
    start_browser();
    enter_from_menu("1234", false);
    const std::string hub = active_id();
    const auto games = eval(hub, "return GAMES.map(g => [g.id, g.name]);");
    ASSERT_TRUE(games) << games.error();
    ASSERT_EQ(games->size(), 16u);
    for (const auto& game : *games) {
        SCOPED_TRACE(game[0].get<std::string>());
        ASSERT_EQ(eval(hub, "pickGame(" + game[0].dump() + "); return true;"), true);
        EXPECT_TRUE(pump_until([&] {
            return eval(hub,
                        "const f = document.getElementById('gameFrame');"
                        "const d = f && f.contentDocument;"
                        "return d && d.readyState === 'complete' ? d.title : null;") == game[1];
        }));
    }
    // A game answers play: a Tic Tac Toe cell takes the player's mark.
    ASSERT_EQ(eval(hub, "pickGame('tic-tac-toe'); return true;"), true);
    // Waits for the Tic Tac Toe cells before clicking, since the frame set up by pickGame may
    // still be loading.
    ASSERT_TRUE(pump_until([&] {
        return eval(hub,
                    "const d = document.getElementById('gameFrame').contentDocument;"
                    "return d.readyState === 'complete' && !!d.querySelector('.cell');") == true;
    }));
    // Clicks cell 4 and reads its text right away, expecting the player's mark.
    const auto mark = eval(hub,
                           "const d = document.getElementById('gameFrame').contentDocument;"
                           "const cell = d.querySelector('.cell[data-cell=\"4\"]'); cell.click();"
                           "return cell.textContent;");
    EXPECT_EQ(mark, json("✕")) << (mark ? mark->dump() : mark.error());
    // Fullscreen is not refused: the frame becomes the document's fullscreen element.
    ASSERT_EQ(eval(hub, "goFull(); return true;"), true);
    // Entering and leaving fullscreen resize the window, which takes a while on a busy machine.
    EXPECT_TRUE(pump_until(
        [&] {
            return eval(hub,
                        "return document.fullscreenElement === "
                        "document.getElementById('gameFrame');") == true;
        },
        30s));
    // The engine does not survive a view destroyed while its window is still leaving
    // fullscreen (without a window manager nothing tells when it is done), so the test leaves
    // fullscreen and lets the window settle before the browser goes.
    EXPECT_EQ(eval(hub, "await document.exitFullscreen(); return true;"), true);
    EXPECT_TRUE(
        pump_until([&] { return eval(hub, "return document.fullscreenElement;") == json(); }, 30s));
    pump_for(3s);
}

TEST_F(KidsModeBrowserTest, MuteSilencesEveryGamesSound) {
    // The recorder replaces AudioContext so each started oscillator adds its frequency to __tones.
    // Counting entries then shows whether a game's sound actually ran.
    start_browser();
    enter_from_menu("1234", false);
    const std::string hub = active_id();
    // The recorder goes into every frame of the hub's view before the pages' own scripts.
    WebKitWebView* hub_view = view(hub);
    // Injects the script at document start in every frame, so each game frame gets the replaced
    // AudioContext before its own scripts run. The reload makes this apply to the hub page that is
    // already loaded.
    WebKitUserScript* recorder =
        webkit_user_script_new(kToneRecorder, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(hub_view),
                                           recorder);
    // The local reference is dropped once the script has been handed to the view's content
    // manager.
    webkit_user_script_unref(recorder);
    webkit_web_view_reload(hub_view);
    // Waits up to two seconds for the reload to begin, so the hub wait does not accept the page
    // from before the reload. Its result is not checked.
    pump_until([&] { return webkit_web_view_is_loading(hub_view); }, 2s);
    ASSERT_TRUE(wait_for_hub());
    ASSERT_TRUE(pump_until(
        [&] { return eval(hub, "return !document.getElementById('muteBtn').hidden;") == true; }));

    const struct {
        const char* game;
        const char* sound;  // script in the game's frame that makes one tone
    } cases[] = {
        {"simon-says", "lightPad(0, 400)"},
        // A cell sounds when it is switched on, so it is switched off first.
        {"music-maker", "grid[0][0] = false; toggleCell(0, 0)"},
    };
    // Clears the frame's tone list, runs the sound script in the game's own window, and returns
    // how many oscillators started. -1 marks a failed eval, so it can never equal an expected 0 or
    // 1.
    const auto tones_after = [&](const char* sound) {
        const auto count = eval(hub, std::string("const w = document.getElementById('gameFrame')"
                                                 ".contentWindow; w.__tones.length = 0; w.eval(") +
                                         json(sound).dump() + "); return w.__tones.length;");
        return count.value_or(json(-1));
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.game);
        ASSERT_EQ(eval(hub, std::string("pickGame('") + row.game + "'); return true;"), true);
        // The wait requires the recorder's __tones in the new frame, proving the injected script
        // reached it before the game is played.
        ASSERT_TRUE(pump_until([&] {
            return eval(hub,
                        "const f = document.getElementById('gameFrame');"
                        "return !!(f.contentWindow && f.contentWindow.__tones &&"
                        " f.contentDocument.readyState === 'complete');") == true;
        }));
        // Each round steps through four states. Sound on gives one tone and an unmuted view. Muted
        // gives no tones and a muted view. A relaunch while muted still gives no tones. Unmuting
        // gives one tone again.
        EXPECT_EQ(tones_after(row.sound), 1) << "sound on";
        EXPECT_FALSE(webkit_web_view_get_is_muted(hub_view));

        ASSERT_EQ(eval(hub, click_script("#muteBtn") + "; return true;"), true);
        EXPECT_EQ(tones_after(row.sound), 0) << "muted";
        EXPECT_TRUE(pump_until([&] { return webkit_web_view_get_is_muted(hub_view) != 0; }))
            << "the host silences the whole view too";
        EXPECT_EQ(eval(hub, "return document.getElementById('muteBtn').textContent;"),
                  "🔇 Sound off");
        // A game launched while muted starts silent.
        ASSERT_EQ(eval(hub, "launchGame(); return true;"), true);
        ASSERT_TRUE(pump_until([&] {
            return eval(hub,
                        "const f = document.getElementById('gameFrame');"
                        "return !!(f.contentWindow && f.contentWindow.__tones &&"
                        " f.contentDocument.readyState === 'complete');") == true;
        }));
        EXPECT_EQ(tones_after(row.sound), 0) << "relaunched while muted";

        ASSERT_EQ(eval(hub, click_script("#muteBtn") + "; return true;"), true);
        EXPECT_EQ(tones_after(row.sound), 1) << "sound on again";
        EXPECT_TRUE(pump_until([&] { return webkit_web_view_get_is_muted(hub_view) == 0; }));
    }
}

TEST_F(KidsModeBrowserTest, ThePinLeavesAndThreeWrongOnesLockTheExitForAMinute) {
    // The wrong PINs and the lock are timed on the fake clock, which stays at 0 until the loop
    // below moves it.
    start_browser();
    enter_from_menu("1357", false);
    ASSERT_TRUE(menu_entry("Exit kids mode"));
    ASSERT_TRUE(dialog_step_is("exit"));
    const char* const wrong[] = {"0000", "1111", "7531"};
    const char* const answers[] = {"That PIN is not right", "That PIN is not right",
                                   "Too many wrong PINs: try again in 60 seconds"};
    // The first two wrong PINs give the plain error. The third sets the lock, whose message counts
    // from the clock's current 0.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(wrong[i]);
        submit_dialog({{"kidsPin", wrong[i]}});
        EXPECT_TRUE(dialog_error_becomes(answers[i])) << dialog_error();
    }
    // The clock is moved within the lock. At 30 000 ms thirty seconds are left. At 59 500 ms the
    // half second left is shown as 1, so the count rounds up.
    const struct {
        long long at_ms;
        std::string error;
    } locked[] = {
        {0, "Too many wrong PINs: try again in 60 seconds"},
        {30'000, "Too many wrong PINs: try again in 30 seconds"},
        {59'500, "Too many wrong PINs: try again in 1 seconds"},
    };
    for (const auto& moment : locked) {
        SCOPED_TRACE(moment.at_ms);
        clock_ms_ = moment.at_ms;
        // The right PIN is not even looked at while the lock holds.
        submit_dialog({{"kidsPin", "1357"}});
        EXPECT_TRUE(dialog_error_becomes(moment.error)) << dialog_error();
        EXPECT_TRUE(browser().kids().active());
    }
    // At exactly 60 000 ms the lock has run out, and the right PIN leaves kids mode.
    clock_ms_ = 60'000;
    submit_dialog({{"kidsPin", "1357"}});
    ASSERT_TRUE(pump_until([&] { return !browser().kids().active(); }));
    ASSERT_TRUE(pump_until([&] { return shell_look()["kids"] == false; }));
    EXPECT_EQ(shell_look()["url"], true);
    EXPECT_EQ(shell("return document.getElementById('kidsDialog') === null;"), true);
    EXPECT_TRUE(invoke("main", "create_tab", {{"url", "quorvex://newtab"}}))
        << "the browser is whole again";
    // The first tab record is the one that showed the hub. That page must drop its kids class once
    // the browser has left kids mode.
    const std::string hub = tab_records().front().id;
    EXPECT_TRUE(pump_until([&] {
        return eval(hub, "return document.body.classList.contains('kids');") == false;
    })) << "the hub hears of it too";
}

TEST_F(KidsModeBrowserTest, CommandLineStartAsksTheParentGateAndThenANewPin) {
    // The queued numbers feed two gate questions: first 7 × 9, then, after the wrong answer 64, 11
    // × 12, answered with 132.
    gate_numbers_ = {7, 9, 11, 12};
    start_browser(/*kids_flag=*/true, /*first_tab=*/true);
    ASSERT_TRUE(wait_for_hub());
    // The --kids start with a first tab puts that first tab straight on the games.
    EXPECT_EQ(tab_record("tab-1").url, "quorvex://games") << "the child starts on the games";
    ASSERT_TRUE(pump_until([&] { return shell_look()["kids"] == true; }));

    ASSERT_TRUE(menu_entry("Exit kids mode"));
    ASSERT_TRUE(dialog_step_is("gate"));
    EXPECT_EQ(shell("return document.querySelector('#kidsDialog p').textContent;"),
              "For grown-ups: what is 7 × 9?");
    submit_dialog({{"kidsAnswer", "64"}});
    EXPECT_TRUE(dialog_error_becomes("That answer is not right"));
    EXPECT_TRUE(pump_until([&] {
        return eval("main", "return document.querySelector('#kidsDialog p').textContent;") ==
               "For grown-ups: what is 11 × 12?";
    })) << "a wrong answer brings a new question";
    submit_dialog({{"kidsAnswer", "132"}});
    ASSERT_TRUE(dialog_step_is("choose"));
    // In the choose step a mismatched pair is refused, and kids mode stays on until a matching PIN
    // is given.
    submit_dialog({{"kidsPin", "4680"}, {"kidsPinAgain", "4608"}});
    EXPECT_TRUE(dialog_error_becomes("The two PINs do not match"));
    EXPECT_TRUE(browser().kids().active());
    // Start-next-time is checked here, so the stored choice must hold both the start flag and a
    // hash matching the new PIN 4680.
    submit_dialog({{"kidsPin", "4680"}, {"kidsPinAgain", "4680"}}, true);
    ASSERT_TRUE(pump_until([&] { return !browser().kids().active(); }));
    const kids::StoredChoice stored = kids::load_stored_choice(choice_file_);
    EXPECT_TRUE(stored.start_in_kids_mode);
    ASSERT_TRUE(stored.pin);
    EXPECT_TRUE(kids::pin_matches("4680", *stored.pin)) << "the new PIN is the stored one";
}

TEST_F(KidsModeBrowserTest, StartNextTimeSurvivesARestartWithOnlyASaltedHashOnDisk) {
    // Entering with start-next-time writes the file at once. The test reads it while kids mode is
    // still on.
    start_browser();
    enter_from_menu("2468", true);
    const std::string text = read_choice_file();
    // The PIN's digits must not appear anywhere in the stored text.
    EXPECT_EQ(text.find("2468"), std::string::npos) << text;
    const auto stored = json::parse(text);
    EXPECT_EQ(stored["start_in_kids_mode"], true);
    EXPECT_EQ(stored["pin"]["kdf"], "pbkdf2-sha256");
    EXPECT_EQ(stored["pin"]["iterations"], kTestIterations);
    // Only the text lengths of the stored salt and hash are checked, not their values.
    EXPECT_EQ(stored["pin"]["salt"].get<std::string>().size(), 32u);
    EXPECT_EQ(stored["pin"]["hash"].get<std::string>().size(), 64u);

    // The child closes the window; the program starts again, without --kids.
    browser_.reset();
    pump_for(100ms);
    start_browser(/*kids_flag=*/false, /*first_tab=*/true);
    // Kids mode is on right after start even though kids_flag is false, so the stored choice alone
    // turned it on.
    EXPECT_TRUE(browser().kids().active());
    ASSERT_TRUE(wait_for_hub());
    ASSERT_TRUE(pump_until([&] { return shell_look()["kids"] == true; }));
    const auto refused = invoke("main", "create_tab", {{"url", "quorvex://eula"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kids::kOnlyGamesError);

    ASSERT_TRUE(menu_entry("Exit kids mode"));
    ASSERT_TRUE(dialog_step_is("exit"));
    EXPECT_EQ(shell("return document.getElementById('kidsStart').checked;"), true)
        << "the exit dialog shows the stored choice";
    // Unchecking start-next-time on leaving must leave a file that loads as a default
    // StoredChoice.
    submit_dialog({{"kidsPin", "2468"}}, false);
    ASSERT_TRUE(pump_until([&] { return !browser().kids().active(); }));
    EXPECT_EQ(kids::load_stored_choice(choice_file_), kids::StoredChoice{})
        << "turned off on leaving: " << read_choice_file();
}

// Not a test: takes the README's kids-mode screenshots, the games hub in kids mode and the
// shell's exit dialog. Run it by name with QUORVEX_SCREENSHOT_DIR set.
TEST_F(KidsModeBrowserTest, DISABLED_TakeScreenshots) {
    // Stops the test unless the screenshot folder is given, then creates the folder if needed.
    const char* folder = std::getenv("QUORVEX_SCREENSHOT_DIR");
    ASSERT_NE(folder, nullptr) << "set QUORVEX_SCREENSHOT_DIR";
    std::filesystem::create_directories(folder);
    start_browser();
    GtkWindow* main = browser().windows().window("main");
    ASSERT_NE(main, nullptr);
    // Moves the main window to the screen's top left corner before anything is drawn.
    gtk_window_move(main, 0, 0);
    ASSERT_TRUE(invoke("main", "create_tab", {{"url", "quorvex://newtab"}}));
    ASSERT_NE(wait_for_page("tab-1", "app://localhost/newtab.html"), nullptr);
    enter_from_menu("1234", false);
    // Waits until the hub's tab window is visible, then gives it three seconds to finish drawing
    // before the screenshot.
    ASSERT_TRUE(pump_until([&] { return visible("tab-1"); }));
    pump_for(3s);
    // Without a window manager the main window may end up stacked over the tab window, so the
    // hub is taken from its own window; the exit dialog below shows the kids shell band.
    EXPECT_TRUE(take_screenshot(browser().windows().window(active_id()),
                                std::filesystem::path(folder) / "kids-mode.png"));
    ASSERT_TRUE(menu_entry("Exit kids mode"));
    ASSERT_TRUE(dialog_step_is("exit"));
    // A wrong PIN is sent on purpose, so the exit dialog shows its error in the second screenshot.
    submit_dialog({{"kidsPin", "0000"}});
    ASSERT_TRUE(dialog_error_becomes("That PIN is not right"));
    pump_for(500ms);
    EXPECT_TRUE(take_screenshot(main, std::filesystem::path(folder) / "kids-mode-exit.png"));
}

}  // namespace
}  // namespace quorvex::test
