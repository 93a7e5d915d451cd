// The self-test page run as a user runs it, from the shell's menu in the real host, and once
// more without the host, where its own checks must report the bridge missing and still finish.

#include <algorithm>
#include <string>
#include <vector>

#include "page_test.hpp"

namespace quorvex::test {
namespace {

// The log's counted lines, split by kind, and the four summary boxes.
constexpr const char* kReadLog = R"JS(
    const lines = document.getElementById('log').innerText.split('\n');
    const pick = prefix => lines.filter(l => l.startsWith(prefix)).map(l => l.slice(prefix.length + 2));
    return {
      fails: pick('  ❌ FAIL'), warns: pick('  ⚠ WARN'), passes: pick('  ✅ PASS').length,
      boxes: ['sPass', 'sFail', 'sWarn', 'sTotal'].map(id => document.getElementById(id).textContent),
      done: lines.some(l => l.includes('═══ SUMMARY ═══')),
      verdict: lines.filter(l => l.includes('ALL TESTS PASSED') || l.includes('test(s) failed')),
    };)JS";

// Adds nothing to PageTest; each test starts the browser itself.
class SelfTestPageTest : public PageTest {};

TEST_F(SelfTestPageTest, AFullRunFromTheMenuFinishesWithoutFailuresInItsOwnTab) {
    start();
    ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
    ASSERT_TRUE(invoke("main", "create_tab", {{"url", "quorvex://newtab"}}));
    // One more than now, for the tab that the menu entry will open for the test page.
    const std::size_t tabs_before = tab_records().size() + 1;

    // Waits 50 ms so the menu has rendered before its row is looked up. If no row matches, the
    // click throws and the eval does not return true.
    ASSERT_EQ(eval("main", click_script("#menuBtn") + R"JS(;
        await new Promise(r => setTimeout(r, 50));
        const row = [...document.querySelectorAll('#qmenu .mi')]
          .find(r => r.textContent.includes('Run Auto Tests'));
        row.click();
        return true;)JS"),
              true);
    // Once the new tab appears, it is assumed to be the active one, and its id becomes the label
    // for the rest of the test.
    ASSERT_TRUE(pump_until([&] { return tab_records().size() == tabs_before; }));
    const std::string label = active_id();
    ASSERT_NE(wait_for_page(label, "app://localhost/test.html"), nullptr);

    ASSERT_EQ(eval(label, "document.getElementById('runAllBtn').click(); return true;"), true);
    nlohmann::json log;
    // Reads the log again on each turn until the summary heading appears, for up to 60 s. log
    // keeps the last read so that it can be printed on failure.
    ASSERT_TRUE(pump_until(
        [&] {
            log = eval(label, kReadLog).value_or(nlohmann::json());
            return log.value("done", false);
        },
        60s))
        << log.dump(2);

    // No FAIL lines at all, and the second box (sFail) shows 0.
    EXPECT_EQ(log["fails"], nlohmann::json::array()) << log.dump(2);
    EXPECT_EQ(log["boxes"][1], "0");
    EXPECT_EQ(log["verdict"], nlohmann::json({"🎉 ALL TESTS PASSED!"}));
    const auto& warns = log["warns"];
    // Each of the two shared helpers must be named in some warning; other warnings may appear too.
    for (const char* name : {"\"inv\" in: shell, ai, eula, engine", "\"esc\" in: shell, ai"}) {
        EXPECT_TRUE(std::any_of(warns.begin(), warns.end(),
                                [&](const nlohmann::json& w) {
                                    return w.get<std::string>().find(name) != std::string::npos;
                                }))
            << name << " in " << warns.dump();
    }
    // The run's own tab still shows the page, its scratch tab is gone, and one bookmark came.
    EXPECT_EQ(view_uri(label), "app://localhost/test.html");
    EXPECT_EQ(tab_records().size(), tabs_before);
    EXPECT_EQ(active_id(), label);
    // The full run leaves exactly one bookmark titled "Test" behind.
    const auto marks = bookmarks();
    EXPECT_EQ(std::count_if(marks.begin(), marks.end(),
                            [](const Bookmark& b) { return b.title == "Test"; }),
              1);

    // Clear empties the log and shows 0 in every box.
    ASSERT_EQ(eval(label, "clearLog(); return true;"), true);
    // Read again after clearLog, so the boxes reflect the cleared state.
    const auto cleared = eval(label, kReadLog);
    EXPECT_EQ((*cleared)["boxes"], nlohmann::json({"0", "0", "0", "0"}));
    EXPECT_EQ(eval(label, "return document.getElementById('log').textContent;"), "");
}

// The security checks count the AI page's keys through the browser's key store, where the AI
// page keeps them, and never write a key into the log.
TEST_F(SelfTestPageTest, TheSecurityChecksCountTheStoredKeysWithoutShowingThem) {
    start();
    ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
    auto ai = invoke("main", "create_tab", {{"url", "quorvex://ai"}});
    ASSERT_TRUE(ai);
    // The id in create_tab's answer names the AI tab, and the key store is written through that
    // tab.
    const std::string ai_label = (*ai)["id"];
    ASSERT_NE(wait_for_page(ai_label, "app://localhost/ai.html"), nullptr);
    auto created = invoke("main", "create_tab", {{"url", "quorvex://test"}});
    ASSERT_TRUE(created);
    const std::string label = (*created)["id"];
    ASSERT_NE(wait_for_page(label, "app://localhost/test.html"), nullptr);

    // A marker that must never appear in the log in any case.
    const std::string secret = "quorvex-test-secret-7d1f";
    struct Case {
        std::string stored;
        std::string expected_line;
    };
    // The cases run in order against the same store. The first saves nothing; the second stores
    // one filled key and one empty key and expects a count of 1, so empty keys are not counted;
    // the third stores two keys and expects 2.
    const std::vector<Case> cases = {
        {"", "No AI API keys configured yet"},
        {R"({"gemini":")" + secret + R"(","claude":""})",
         "1 AI API key(s) stored locally (encrypted browser storage)"},
        {R"({"gemini":")" + secret + R"(","mistral":")" + secret + R"("})",
         "2 AI API key(s) stored locally (encrypted browser storage)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        if (!c.stored.empty()) {
            // Dumping the JSON string gives a quoted, escaped JavaScript string literal for the
            // stored text.
            ASSERT_TRUE(eval(ai_label, "await __HOST__.keystore.save(" +
                                           nlohmann::json(c.stored).dump() + "); return true;"));
        }
        // The log is cleared first, so each case reads only its own security output.
        const auto text = eval(label,
                               "clearLog(); await testSecurity(); "
                               "return document.getElementById('log').innerText;");
        ASSERT_TRUE(text) << text.error();
        const std::string log = text->get<std::string>();
        EXPECT_NE(log.find(c.expected_line), std::string::npos) << log;
        // The key must not show in the log, even when it is counted.
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
}

TEST_F(SelfTestPageTest, TheVariablesSectionWarnsOnlyForTheSharedHelpers) {
    start();
    ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
    auto created = invoke("main", "create_tab", {{"url", "quorvex://test"}});
    ASSERT_TRUE(created);
    const std::string label = (*created)["id"];
    ASSERT_NE(wait_for_page(label, "app://localhost/test.html"), nullptr);
    // Runs only section 3, the variables section, without a full run.
    ASSERT_EQ(eval(label, "await runSection(3); return true;"), true);
    const auto log = eval(label, kReadLog);
    ASSERT_TRUE(log) << log.error();
    EXPECT_EQ((*log)["fails"], nlohmann::json::array());
    // Exactly these two warnings, in this order, and no others.
    EXPECT_EQ((*log)["warns"],
              nlohmann::json({"Duplicate function \"inv\" in: shell, ai, eula, engine (SAFE — each "
                              "page has its own copy, pages never load together)",
                              "Duplicate function \"esc\" in: shell, ai (SAFE — each page has its "
                              "own copy, pages never load together)"}));
    // A single section runs without the full run's headings.
    EXPECT_EQ(eval(label, "return document.getElementById('log').innerText.includes('═══');"),
              false);
}

TEST_F(SelfTestPageTest, WithoutTheHostEveryCommandCheckFailsAndTheRunStillFinishes) {
    start();
    ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
    // The test page is loaded through BridgelessView over the main view and evaluated there, not
    // in a tab that has the host.
    BridgelessView page(view("main"), "app://localhost/test.html");
    ASSERT_TRUE(page.wait_loaded());
    // runAll is awaited in a single eval with a 60 s limit; the test only needs it to finish.
    ASSERT_EQ(page.eval("await runAll(); return true;", 60s), true);
    const auto log = page.eval(kReadLog);
    ASSERT_TRUE(log) << log.error();
    EXPECT_EQ((*log)["done"], true);

    const std::string missing = "The host IPC bridge (window.__HOST__) is not available";
    // Compared as an array, so both the order and the count of the FAIL lines must match exactly.
    const std::vector<std::string> expected_fails = {
        "Bridge global window.__HOST__ is missing — check that the host injects the bridge into "
        "its pages",
        "No invoke function found — commands will not work",
        "system_info command failed: " + missing,
        "get_tabs command failed: " + missing,
        "get_active_tab failed: " + missing,
        "get_bookmarks failed: " + missing,
        "get_history failed: " + missing,
        "get_engine_status failed: " + missing,
        "get_engine_build_info failed: " + missing,
        "create_tab failed: " + missing,
        "navigate_tab failed: " + missing,
        "Bridge global missing — the host setting that injects it into pages may be off",
        "get_tabs → FAILED: " + missing + " (Tab listing)",
        "get_active_tab → FAILED: " + missing + " (Active tab)",
        "system_info → FAILED: " + missing + " (System info)",
        "get_bookmarks → FAILED: " + missing + " (Bookmarks)",
        "get_history → FAILED: " + missing + " (History)",
        "get_engine_status → FAILED: " + missing + " (Engine status)",
        "get_engine_build_info → FAILED: " + missing + " (Build info)",
        "script_execute → FAILED: " + missing + " (Script sandbox)",
        "add_bookmark → FAILED: " + missing + " (Add bookmark)",
    };
    EXPECT_EQ((*log)["fails"], nlohmann::json(expected_fails));
    const auto& warns = (*log)["warns"];
    // These warnings only need to be present; other warnings may appear too.
    for (const std::string& warning :
         {std::string("app.getVersion not available"),
          "script_execute failed (the script sandbox may not be initialised): " + missing}) {
        EXPECT_NE(std::find(warns.begin(), warns.end(), warning), warns.end())
            << warning << " in " << warns.dump();
    }
    // The count comes from the list above (21 entries), so it follows any change to
    // expected_fails.
    EXPECT_EQ((*log)["verdict"], nlohmann::json({"⚠ " + std::to_string(expected_fails.size()) +
                                                 " test(s) failed — review errors above"}));
}

}  // namespace
}  // namespace quorvex::test
