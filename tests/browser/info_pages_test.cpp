// The engine settings page and the about page in real tab windows: what they show from the real
// host, what they make of every shape of answer, and what stays when the host is out of reach.

#include <string>
#include <vector>

#include "page_test.hpp"

namespace quorvex::test {
namespace {

// Base for the page tests below; one browser per test, started by the first open_page call unless
// the test started it already.
class InfoPageTest : public PageTest {
  protected:
    // Opens `address` in a new tab and answers its label once the page has loaded.
    std::string open_page(const std::string& address, const std::string& page) {
        // A test may call start() with its own options first; otherwise the default start is used,
        // and the shell in "main" must load before a tab is asked for.
        if (!browser_) {
            start();
            EXPECT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
        }
        // The tab is created by the host command called from the shell page; its answer must carry
        // `id`, which then serves as the label of the tab's view.
        auto created = invoke("main", "create_tab", {{"url", address}});
        if (!created || !created->contains("id")) {
            ADD_FAILURE() << "create_tab: " << (created ? created->dump() : created.error());
            // An empty label tells the caller no tab was made; callers assert on it.
            return "";
        }
        // Conversion to std::string expects `id` to be a JSON string.
        const std::string label = (*created)["id"];
        EXPECT_NE(wait_for_page(label, "app://localhost/" + page), nullptr);
        return label;
    }
};

// ---- Engine settings ------------------------------------------------------------------------

class EnginePageTest : public InfoPageTest {
  protected:
    // Every engine test starts on a loaded engine page: the wait ends once no `.loading` element
    // remains in #engines. Comparing the expected to true is false whenever the script itself
    // fails, so a failing script keeps the wait going.
    void SetUp() override {
        InfoPageTest::SetUp();
        label_ = open_page("quorvex://engine", "engine.html");
        ASSERT_FALSE(label_.empty());
        ASSERT_TRUE(pump_until([&] {
            return eval(label_, "return !document.querySelector('#engines .loading');") == true;
        }));
    }

    // What the cards area and the build box show, card by card.
    nlohmann::json shown() {
        // Each card reads as its class, name, badge texts, stat texts and its button's text,
        // disabled flag and class; a failed script answers null, so the checks below see empty
        // values.
        return eval(label_, R"JS(
            const cards = [...document.querySelectorAll('#engines .card')].map(card => ({
              classes: card.className,
              name: card.querySelector('.name').textContent,
              badges: [...card.querySelectorAll('.badge')].map(b => b.textContent),
              figures: [...card.querySelectorAll('.stat')].map(s => s.textContent),
              button: [card.querySelector('button').textContent, card.querySelector('button').disabled,
                       card.querySelector('button').className],
            }));
            const error = document.querySelector('#engines .load-error');
            return {
              cards,
              error: error ? error.textContent : null,
              build: [...document.querySelectorAll('#buildInfo p')].map(p => p.textContent),
              rebuildColour: (() => { const r = document.querySelector('#buildInfo .rebuild');
                                      return r ? getComputedStyle(r).color : null; })(),
            };)JS")
            .value_or(nlohmann::json());
    }

    // Replaces the page's helper with one that answers from `answers` (command → value, or
    // {"reject": text}) and records the commands sent.
    void answer_with(const nlohmann::json& answers) {
        // Overwrites the page's `inv` helper and `confirm` in the page world, so later page calls
        // reach these fakes. `sent` and `asked` are reset on every call, so each case starts with
        // empty records. A `reject` object answers a rejected promise, a command with no entry
        // resolves null, and confirm always says yes.
        ASSERT_EQ(eval(label_, "const answers = " + answers.dump() + R"JS(;
            window.sent = [];
            inv = (cmd, args) => {
              sent.push([cmd, args]);
              const answer = answers[cmd];
              if (answer && typeof answer === 'object' && 'reject' in answer) return Promise.reject(answer.reject);
              return Promise.resolve(answer === undefined ? null : answer);
            };
            window.asked = [];
            confirm = question => { asked.push(question); return true; };
            return true;)JS"),
                  true);
    }

    // Answers the toast's text and its inline background and display styles.
    nlohmann::json toast() {
        return eval(label_, R"JS(
            const t = document.getElementById('toast');
            return [t.textContent, t.style.background, t.style.display];)JS")
            .value_or(nlohmann::json());
    }

    // Label of the engine tab opened in SetUp, used by every helper of this fixture.
    std::string label_;
};

// Against the real host: the first card is the system WebView, active with a disabled button; the
// second is disabled as not compiled; the build box lists four facts plus the rebuild command,
// whose colour is pinned too.
TEST_F(EnginePageTest, ShowsTheWebViewActiveAndTheAlternativeEngineNotCompiled) {
    const auto page = shown();
    ASSERT_EQ(page["cards"].size(), 2u) << page.dump();
    EXPECT_EQ(page["cards"][0]["classes"], "card active");
    EXPECT_EQ(page["cards"][0]["name"], "System WebView");
    EXPECT_EQ(page["cards"][0]["badges"], nlohmann::json({"✓ ACTIVE", "100% compatible"}));
    EXPECT_EQ(page["cards"][0]["button"],
              nlohmann::json({"✓ Currently Active", true, "switch-btn green"}));
    EXPECT_EQ(page["cards"][1]["classes"], "card disabled");
    EXPECT_EQ(page["cards"][1]["badges"],
              nlohmann::json({"NOT COMPILED", "70-80% compatible", "Independent"}));
    EXPECT_EQ(page["cards"][1]["figures"],
              nlohmann::json({"70-80%Compatibility", "fastSpeed", "100% independentIndependence"}));
    EXPECT_EQ(page["cards"][1]["button"][1], true);
    EXPECT_EQ(page["build"],
              nlohmann::json({"Quorvex Independent Engine compiled: ❌ No", "Build type: release",
                              "Active engine: 🌐 OS Webview", "Last switched: Never",
                              "Enabling the independent engine takes a rebuild: cmake -S . -B "
                              "build -DQUORVEX_WITH_INDEPENDENT_ENGINE=ON"}));
    EXPECT_EQ(page["rebuildColour"], "rgb(245, 158, 11)");
    // The explanation box gives the same command as the rebuild line.
    EXPECT_EQ(eval(label_, "return document.getElementById('buildCommand').textContent;"),
              "cmake -S . -B build -DQUORVEX_WITH_INDEPENDENT_ENGINE=ON");
}

// The cases share one page and run in order, so each sees what the one before left on it.
TEST_F(EnginePageTest, ReadsEveryShapeOfAnswer) {
    // `independence` holds markup so the check below can show it is rendered as text.
    const nlohmann::json engine = {{"id", "webview"},         {"name", "System WebView"},
                                   {"status", "available"},   {"compatibility", "100%"},
                                   {"speed", "fast"},         {"independence", "<b>none</b>"},
                                   {"description", "A view."}};
    const nlohmann::json status = {{"active", "independent"},
                                   {"last_switched", "2026-12-01T10:00:00Z"},
                                   {"engines", {engine}}};
    const nlohmann::json build = {{"independent_compiled", true}};
    struct Case {
        const char* name;
        nlohmann::json answers;
        std::size_t cards;
        nlohmann::json build;
        nlohmann::json error;
    };
    // The first two cases differ only in whether the host answers objects or their JSON text, and
    // expect the same page. A missing build_type shows "unknown", an empty engine list gives no
    // cards, and no last_switched shows "Never".
    const std::vector<Case> cases = {
        {"objects",
         {{"get_engine_status", status}, {"get_engine_build_info", build}},
         1,
         {"Quorvex Independent Engine compiled: ✅ Yes", "Build type: unknown",
          "Active engine: 💎 Quorvex Independent Engine", "Last switched: 2026-12-01T10:00:00Z"},
         nullptr},
        {"JSON text",
         {{"get_engine_status", status.dump()}, {"get_engine_build_info", build.dump()}},
         1,
         {"Quorvex Independent Engine compiled: ✅ Yes", "Build type: unknown",
          "Active engine: 💎 Quorvex Independent Engine", "Last switched: 2026-12-01T10:00:00Z"},
         nullptr},
        {"no engines and no last switch",
         {{"get_engine_status", {{"active", "webview"}, {"engines", nlohmann::json::array()}}},
          {"get_engine_build_info", {{"independent_compiled", true}, {"build_type", "debug"}}}},
         0,
         {"Quorvex Independent Engine compiled: ✅ Yes", "Build type: debug",
          "Active engine: 🌐 OS Webview", "Last switched: Never"},
         nullptr},
        // Follows the case above, whose build box it keeps.
        {"a refused status keeps the build box",
         {{"get_engine_status", {{"reject", "engine file unreadable"}}}},
         0,
         {"Quorvex Independent Engine compiled: ✅ Yes", "Build type: debug",
          "Active engine: 🌐 OS Webview", "Last switched: Never"},
         "Error loading engine status: engine file unreadable"},
    };
    // Each row installs its fake answers, reloads through the page's loadEngines, then reads the
    // page.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        answer_with(row.answers);
        ASSERT_EQ(eval(label_, "await loadEngines(); return true;"), true);
        const auto page = shown();
        EXPECT_EQ(page["cards"].size(), row.cards);
        EXPECT_EQ(page["build"], row.build);
        EXPECT_EQ(page["error"], row.error);
        // With active "independent" and the only card being "webview", that card's button offers
        // the switch and is enabled.
        if (row.cards == 1) {
            // Texts from the host are shown as text, never as markup.
            EXPECT_EQ(page["cards"][0]["figures"][2], "<b>none</b>Independence");
            EXPECT_EQ(page["cards"][0]["button"],
                      nlohmann::json({"Switch to System WebView", false, "switch-btn"}));
        }
    }
}

// Besides the toast, the sent record must hold just the one switch_engine call with engineId
// "webview", so none of these outcomes reloads the engine list.
TEST_F(EnginePageTest, SwitchOutcomesShowTheirToasts) {
    struct Case {
        const char* name;
        nlohmann::json result;
        nlohmann::json toast;
    };
    const std::vector<Case> cases = {
        {"no change",
         {{"restart_required", false}, {"switched", false}},
         {"No change needed.", "rgb(59, 72, 97)", "block"}},
        {"no change with a message as text",
         nlohmann::json({{"switched", false}, {"message", "Already there."}}).dump(),
         {"Already there.", "rgb(59, 72, 97)", "block"}},
        {"nothing said",
         nlohmann::json::object(),
         {"No change needed.", "rgb(59, 72, 97)", "block"}},
        {"refused",
         {{"reject", "The independent engine is not compiled into this build."}},
         {"Error: The independent engine is not compiled into this build.", "rgb(239, 68, 68)",
          "block"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        answer_with({{"switch_engine", row.result}});
        ASSERT_EQ(eval(label_, "await switchEngine('webview'); return sent;"),
                  nlohmann::json::array(
                      {nlohmann::json::array({"switch_engine", {{"engineId", "webview"}}})}));
        EXPECT_EQ(toast(), row.toast);
    }
}

// A switch reporting success reloads status and build info in that order, shows the success toast
// and asks once about restarting; although the fake confirm says yes, the tab is still on
// engine.html 300 ms later.
TEST_F(EnginePageTest, ASuccessfulSwitchReloadsAsksOnceAndStaysWithoutARelaunch) {
    answer_with(
        {{"switch_engine", {{"switched", true}, {"restart_required", true}}},
         {"get_engine_status", {{"active", "webview"}, {"engines", nlohmann::json::array()}}},
         {"get_engine_build_info", {{"independent_compiled", false}}}});
    ASSERT_EQ(eval(label_, "await switchEngine('webview'); return sent.map(s => s[0]);"),
              nlohmann::json({"switch_engine", "get_engine_status", "get_engine_build_info"}));
    EXPECT_EQ(toast(), nlohmann::json({"✓ Engine switched! Restart browser to apply.",
                                       "rgb(34, 197, 94)", "block"}));
    // Polled rather than read once, so the question may arrive after switchEngine has resolved;
    // exactly one question is expected.
    EXPECT_TRUE(pump_until([&] { return eval(label_, "return asked.length;") == 1; }, 3s));
    EXPECT_EQ(eval(label_, "return asked[0];"),
              "Engine switched to webview. Restart now to apply?");
    pump_for(300ms);
    EXPECT_EQ(view_uri(label_), "app://localhost/engine.html");
    // The toast leaves after three seconds.
    EXPECT_TRUE(pump_until([&] { return toast()[2] == "none"; }, 5s));
}

// ---- About ----------------------------------------------------------------------------------

class AboutPageTest : public InfoPageTest {};

// The rows are filled in asynchronously, so the test waits for four of them and compares each with
// the host's own system_info answer fetched through the bridge.
TEST_F(AboutPageTest, ShowsThisMachinesFiguresAndTheActiveEngine) {
    const std::string label = open_page("quorvex://about", "about.html");
    ASSERT_FALSE(label.empty());
    const auto info = invoke(label, "system_info");
    ASSERT_TRUE(info) << info.error();
    // Reads each #sysinfo row as its label and value texts, or null when the script fails.
    const auto rows = [&] {
        return eval(label, R"JS(
            return [...document.querySelectorAll('#sysinfo .row')].map(r =>
              [r.querySelector('.label').textContent, r.querySelector('.value').textContent]);)JS")
            .value_or(nlohmann::json());
    };
    ASSERT_TRUE(pump_until([&] { return rows().size() == 4; })) << rows().dump();
    using row = std::vector<std::string>;
    // Cores show as a plain integer; the RAM figures are the JSON text of the host's numbers, e.g.
    // ramGB 15.6 and freeRamGB 7.2 give "15.6 GB total / 7.2 GB free".
    EXPECT_EQ(rows(), nlohmann::json(std::vector<row>{
                          {"Platform", (*info)["platform"]},
                          {"Architecture", (*info)["arch"]},
                          {"CPU Cores", std::to_string((*info)["cpus"].get<int>())},
                          {"RAM", (*info)["ramGB"].dump() + " GB total / " +
                                      (*info)["freeRamGB"].dump() + " GB free"}}));
    // The engine line is also filled in later, so it is polled.
    EXPECT_TRUE(pump_until([&] {
        return eval(label, "return document.getElementById('engineInfo').textContent;") ==
               "OS Webview (WebView2/WebKit)";
    }));
    // The shortcut list matches the shell's.
    EXPECT_EQ(eval(label, R"JS(return [...document.querySelectorAll('.shortcut')].map(s =>
                  s.querySelector('.desc').textContent + '=' + s.querySelector('.keys').textContent);)JS"),
              nlohmann::json({"New tab=Ctrl + T", "Close tab=Ctrl + W", "Focus URL bar=Ctrl + L",
                              "Reload page=Ctrl + R / F5", "Incognito tab=Ctrl + Shift + N",
                              "AI Synod=Ctrl + Shift + Z", "Fullscreen (games)=Click ⛶ button"}));
}

// Each link gets a fresh about tab, since following a link moves that tab off the about page.
TEST_F(AboutPageTest, LegalLinksMoveTheTabThroughTheHost) {
    const std::vector<std::pair<std::string, std::string>> links = {
        {"Terms of Service", "quorvex://terms"},
        {"Privacy Policy", "quorvex://privacy"},
        {"AI Disclaimer", "quorvex://disclaimer"},
    };
    for (const auto& [text, address] : links) {
        SCOPED_TRACE(text);
        const std::string label = open_page("quorvex://about", "about.html");
        ASSERT_FALSE(label.empty());
        ASSERT_TRUE(act_later(label,
                              "[...document.querySelectorAll('.credits a')].find(a => "
                              "a.textContent === " +
                                  nlohmann::json(text).dump() + ").click()"));
        EXPECT_TRUE(wait_for_tab_url(label, address)) << tab_record(label).url;
    }
}

// Loads about.html through BridgelessView from the shell's view and waits 300 ms; the host-fed
// parts keep their placeholder texts, while the static parts are complete: four cards and the same
// seven shortcuts listed in ShowsThisMachinesFiguresAndTheActiveEngine.
TEST_F(AboutPageTest, WithoutTheHostThePlaceholdersStayAndTheRestIsComplete) {
    start();
    ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
    BridgelessView about(view("main"), "app://localhost/about.html");
    ASSERT_TRUE(about.wait_loaded());
    pump_for(300ms);
    EXPECT_EQ(about.eval(R"JS(return [document.getElementById('sysinfo').textContent,
                                      document.getElementById('engineInfo').textContent,
                                      document.querySelectorAll('.card').length,
                                      document.querySelectorAll('.shortcut').length];)JS"),
              nlohmann::json({"Loading system information...", "Loading...", 4, 7}));
}

}  // namespace
}  // namespace quorvex::test
