// The welcome page and the new-tab page in real tab windows: what they show, what they send,
// and where the host's tab records say the tab went.

#include <algorithm>
#include <regex>

#include "core/config.hpp"
#include "page_test.hpp"

namespace quorvex::test {
namespace {

// Drives the welcome and new-tab pages inside real tab windows through the PageTest harness,
// checking what each page shows, which commands it sends and the URL the host's tab record keeps.
// kRecordKey is the localStorage key of the acceptance record, shared by every WelcomePageTest, so
// TearDown deletes it and a test that needs a fresh profile clears it before the delayed first tab
// reads it. NewTabPageTest opens tab-1 in SetUp and can swap the page's command helper for a
// recorder, so a test can compare what is sent against navigate() while the tab stays where it is.
constexpr const char* kRecordKey = "quorvex_eula_accepted";

// Serialises the key as a JSON string literal, quotes included, so it can be pasted straight into
// the scripts below as a JavaScript string argument.
std::string record_key() {
    return nlohmann::json(kRecordKey).dump();
}

class WelcomePageTest : public PageTest {
  protected:
    // The acceptance record lives in the page origin's storage, which outlives each browser of
    // this test process: every test leaves it as it found it, without a record.
    void TearDown() override {
        // Cleanup runs only when a browser was started, is still running and still has a main
        // view; the eval result is discarded so a failed removal adds no failure during teardown.
        if (browser_ && browser().running() && view("main") != nullptr) {
            (void)eval("main", "localStorage.removeItem(" + record_key() + "); return true;");
            // Pumps the event loop briefly so the removal is processed before the base class tears
            // the browser down.
            pump_for(100ms);
        }
        // Called last because the cleanup above needs the browser the base class destroys.
        PageTest::TearDown();
    }

    // The ASSERT inside this void helper only returns from the helper, so a caller carries on
    // after a failed start unless it checks for failures itself.
    void start_on_shell(platform::BrowserOptions options) {
        start(options);
        ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
    }

    // Key and value are both JSON-encoded, so any text, including invalid JSON or text with
    // quotes, is stored verbatim as a string.
    void store_record(const std::string& text) {
        ASSERT_EQ(eval("main", "localStorage.setItem(" + record_key() + ", " +
                                   nlohmann::json(text).dump() + "); return true;"),
                  true);
    }

    // Gives back the raw stored string, or JSON null both when the key is absent (getItem yields
    // null) and when eval fails, so callers cannot tell these two apart.
    nlohmann::json stored_record() {
        return eval("main", "return localStorage.getItem(" + record_key() + ");")
            .value_or(nlohmann::json());
    }

    // The welcome page's controls as they stand.
    nlohmann::json controls(const std::string& label) {
        // Reads every control in one script, in the same shape expected_controls builds: the
        // page's states array copied with slice, each checkbox, whether each row carries the
        // checked class, the counter text, and the button's class, text and disabled flag.
        return eval(label, R"JS(
            const button = document.getElementById('acceptBtn');
            return {
              states: states.slice(),
              boxes: [1, 2, 3, 4].map(n => document.getElementById('cb' + n).checked),
              rows: [1, 2, 3, 4].map(n => document.getElementById('chk' + n).classList.contains('checked')),
              counter: document.getElementById('counter').textContent,
              button: [button.className, button.textContent, button.disabled],
            };)JS")
            .value_or(nlohmann::json());
    }

    // The three arrays all equal ticked, and the counter and button follow the tick count: {true,
    // true, false, false} gives "2 of 4 acknowledged" with the disabled button, and only four
    // ticks give the ready one.
    static nlohmann::json expected_controls(const std::vector<bool>& ticked) {
        const auto count = std::count(ticked.begin(), ticked.end(), true);
        const bool ready = count == 4;
        return {{"states", ticked},
                {"boxes", ticked},
                {"rows", ticked},
                {"counter", std::to_string(count) + " of 4 acknowledged"},
                {"button",
                 ready ? nlohmann::json{"btn ready", "I Accept — Launch QuorvexAI Browser", false}
                       : nlohmann::json{"btn disabled", "Check all boxes to continue", true}}};
    }

    platform::BrowserOptions first_tab_options() {
        platform::BrowserOptions options;
        // Long enough for the test to clear what an earlier test may have stored.
        options.first_tab_delay = 1500ms;
        return options;
    }
};

// Runs the whole first-start flow: clear the record, click through every part of each row, check
// that early acceptance is refused, accept so the tab moves on and the record is written, then
// restart and see the page skipped.
TEST_F(WelcomePageTest, FirstStartAsksForTheTermsAndTheNextStartPassesStraightThrough) {
    start_on_shell(first_tab_options());
    ASSERT_EQ(eval("main", "localStorage.removeItem(" + record_key() + "); return true;"), true);
    ASSERT_NE(wait_for_page("tab-1", "app://localhost/eula.html"), nullptr);
    // Gives the page time to move the tab, if it were going to, before the tab record is read.
    pump_for(300ms);
    EXPECT_EQ(tab_record("tab-1").url, "quorvex://eula") << "a fresh profile stays on the page";
    EXPECT_EQ(eval("tab-1", "return document.title;"), "Welcome — QuorvexAI Browser");
    EXPECT_EQ(controls("tab-1"), expected_controls({false, false, false, false}));

    // Each click lands on a different part of a row and flips it exactly once.
    struct Step {
        const char* what;
        const char* selector;
        std::vector<bool> ticked;
    };
    // Each ticked value is the state after that click, not the click's target: the fourth click,
    // on the bold words inside row 2's label, unticks row 2, and the seventh unticks row 4 again,
    // so toggling in both directions through box, label, inner text and row is covered.
    const Step steps[] = {
        {"box of row 1", "#cb1", {true, false, false, false}},
        {"label of row 2", "#chk2 label", {true, true, false, false}},
        {"row 3 itself", "#chk3", {true, true, true, false}},
        {"bold words in row 2", "#chk2 label b", {true, false, true, false}},
        {"row 2 again", "#chk2", {true, true, true, false}},
        {"label of row 4", "#chk4 label", {true, true, true, true}},
        {"box of row 4", "#cb4", {true, true, true, false}},
        {"row 4", "#chk4", {true, true, true, true}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(eval("tab-1", click_script(step.selector) + "; return true;"));
        EXPECT_EQ(controls("tab-1"), expected_controls(step.ticked));
        // In every state short of four ticks, calling acceptTerms directly must store nothing; the
        // last step leaves all four ticked, so the call is skipped there and acceptance is left to
        // the button.
        if (step.ticked != std::vector<bool>{true, true, true, true}) {
            ASSERT_TRUE(eval("tab-1", "acceptTerms(); return true;"));
            EXPECT_TRUE(stored_record().is_null()) << "nothing is accepted before four ticks";
        }
    }
    // Confirms that none of the refused acceptTerms calls moved the tab.
    pump_for(200ms);
    EXPECT_EQ(tab_record("tab-1").url, "quorvex://eula");

    // The click is scheduled with act_later rather than run through eval, and the test then waits
    // on the host's tab record for the move.
    ASSERT_TRUE(act_later("tab-1", click_script("#acceptBtn")));
    ASSERT_TRUE(wait_for_tab_url("tab-1", "quorvex://newtab"));
    EXPECT_NE(wait_for_page("tab-1", "app://localhost/newtab.html"), nullptr);

    // The record is JSON stored as a string, so it is parsed a second time; size() == 4 below
    // rejects any field beyond accepted, version, checksums and timestamp.
    const auto text = stored_record();
    ASSERT_TRUE(text.is_string()) << text.dump();
    const auto record = nlohmann::json::parse(text.get<std::string>());
    EXPECT_EQ(record["accepted"], true);
    EXPECT_EQ(record["version"], "1.0");
    EXPECT_EQ(record["checksums"], (nlohmann::json{{"tos", true},
                                                   {"ai_disclaimer", true},
                                                   {"trust_score_understanding", true},
                                                   {"liability_limitation", true}}));
    ASSERT_TRUE(record["timestamp"].is_string());
    // ISO 8601 UTC with milliseconds, the form JavaScript's Date.toISOString produces.
    EXPECT_TRUE(std::regex_match(record["timestamp"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << record["timestamp"];
    EXPECT_EQ(record.size(), 4u) << record.dump();
    // Compares against the page's clock, not the test's, allowing one minute either way.
    EXPECT_EQ(eval("main", "return Math.abs(Date.now() - Date.parse(" + record["timestamp"].dump() +
                               ")) < 60000;"),
              true);

    // The same profile, started again: the welcome page moves its tab on at once.
    browser_.reset();
    // Resetting browser_ ends the first browser; the pause lets it shut down before a new one
    // starts on the same stored record.
    pump_for(500ms);
    start_on_shell(first_tab_options());
    ASSERT_TRUE(wait_for_tab_url("tab-1", "quorvex://newtab"));
    EXPECT_NE(wait_for_page("tab-1", "app://localhost/newtab.html"), nullptr);
    // Passing through must move the one existing tab rather than open a second.
    EXPECT_EQ(tab_records().size(), 1u);
}

// Only accepted as boolean true together with version as the string "1.0" lets the tab move on; a
// wrong type, an older version, text that is not JSON, and JSON null all keep the welcome page.
TEST_F(WelcomePageTest, OnlyAnAcceptedRecordOfTheCurrentVersionPassesThrough) {
    start_on_shell(quiet_options());
    struct Case {
        const char* what;
        const char* record;
        bool passes;
    };
    const Case cases[] = {
        {"older version",
         R"({"accepted":true,"version":"0.9","timestamp":"2024-01-01T00:00:00.000Z"})", false},
        {"not accepted", R"({"accepted":false,"version":"1.0"})", false},
        {"not JSON", "yes, accepted", false},
        {"accepted as text", R"({"accepted":"true","version":"1.0"})", false},
        {"version as a number", R"({"accepted":true,"version":1.0})", false},
        {"JSON null", "null", false},
        {"accepted", R"({"accepted":true,"version":"1.0"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store_record(c.record);
        // A new tab per case makes the page read the record just stored; each case closes its tab
        // at the end, so tabs do not pile up across cases.
        auto tab = invoke("main", "create_tab", {{"url", "quorvex://eula"}});
        ASSERT_TRUE(tab.has_value()) << tab.error();
        const std::string id = (*tab)["id"];
        if (c.passes) {
            EXPECT_TRUE(wait_for_tab_url(id, "quorvex://newtab"));
        } else {
            ASSERT_NE(wait_for_page(id, "app://localhost/eula.html"), nullptr);
            // The pause gives the page time to act on a rejected record; afterwards both the host
            // record and the view must still show the welcome page.
            pump_for(500ms);
            EXPECT_EQ(tab_record(id).url, "quorvex://eula");
            EXPECT_EQ(view_uri(id), "app://localhost/eula.html");
        }
        // Compared with the exact stored text for passing records too, so any rewrite, clearing or
        // reformatting of the record fails the case.
        EXPECT_EQ(stored_record(), c.record) << "the page never changes a record it rejects";
        ASSERT_TRUE(invoke("main", "close_tab", {{"tabId", id}}));
    }
}

// Each legal link must open its document in a new, non-incognito tab at the matching quorvex
// address while the welcome tab stays put. The new page must show its heading, the shared
// background colour and a few expected phrases.
TEST_F(WelcomePageTest, DocumentLinksOpenTheLegalDocumentsInNewTabs) {
    start_on_shell(quiet_options());
    ASSERT_TRUE(invoke("main", "create_tab", {{"url", "quorvex://eula"}}));
    ASSERT_NE(wait_for_page("tab-1", "app://localhost/eula.html"), nullptr);
    struct Case {
        const char* link;
        const char* address;
        const char* page;
        const char* heading;
        std::vector<const char*> terms;
    };
    const Case cases[] = {
        {"Full Terms of Service",
         "quorvex://terms",
         "app://localhost/legal/terms-of-service.html",
         "Terms of Service",
         {"AI Output", "limitation of liability", "Kavrel Private Limited", "India"}},
        {"Privacy Policy",
         "quorvex://privacy",
         "app://localhost/legal/privacy-policy.html",
         "Privacy Policy",
         {"data", "privacy", "API keys", "local"}},
        {"AI Disclaimer",
         "quorvex://disclaimer",
         "app://localhost/legal/ai-disclaimer.html",
         "AI Disclaimer",
         {"AI-generated", "Trust Score", "hallucin", "verify"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::size_t before = tab_records().size();
        // The link is found by its exact text among the .links anchors; if none matches, link is
        // undefined and the script throws, failing the eval.
        ASSERT_EQ(eval("tab-1",
                       "const link = [...document.querySelectorAll('.links a')].find("
                       "a => a.textContent === " +
                           nlohmann::json(c.link).dump() + "); link.click(); return true;"),
                  true);
        // A new tab is detected by the record count growing by one, and the newest record is taken
        // to be the last in the list.
        ASSERT_TRUE(pump_until([&] { return tab_records().size() == before + 1; }));
        const TabInfo opened = tab_records().back();
        EXPECT_EQ(opened.url, c.address);
        EXPECT_FALSE(opened.incognito);
        ASSERT_NE(wait_for_page(opened.id, c.page), nullptr);
        const auto shown = eval(opened.id, R"JS(
            return { heading: document.querySelector('h1').textContent,
                     background: getComputedStyle(document.body).backgroundColor,
                     text: document.documentElement.outerHTML };)JS");
        ASSERT_TRUE(shown.has_value()) << shown.error();
        EXPECT_EQ((*shown)["heading"], c.heading);
        EXPECT_EQ((*shown)["background"], "rgb(10, 15, 28)") << "the shared stylesheet applies";
        for (const char* term : c.terms) {
            // Terms are matched as substrings of the whole HTML, so a stem such as "hallucin"
            // matches every longer word it begins.
            EXPECT_NE((*shown)["text"].get<std::string>().find(term), std::string::npos) << term;
        }
        EXPECT_EQ(view_uri("tab-1"), "app://localhost/eula.html") << "the link is not followed";
    }
}

// Every test here works on tab-1, which SetUp opens with create_tab and no URL, then waits for
// until the new-tab page has loaded.
class NewTabPageTest : public PageTest {
  protected:
    void SetUp() override {
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
        ASSERT_TRUE(invoke("main", "create_tab", nlohmann::json::object()));
        ASSERT_NE(wait_for_page("tab-1", "app://localhost/newtab.html"), nullptr);
    }

    // On an eval failure this records a non-fatal failure naming the script and the error, then
    // returns JSON null so the test can go on.
    nlohmann::json page(const std::string& body) {
        auto result = eval("tab-1", body);
        EXPECT_TRUE(result.has_value()) << body << ": " << result.error();
        return result.value_or(nlohmann::json());
    }

    // Replaces the page's command helper by one that records what it is asked to send.
    void record_sends() {
        // The stub keeps each call in window.sent and resolves to null, so handlers that await the
        // result finish without the tab navigating.
        page(
            "window.sent = []; window.inv = (cmd, args) => "
            "{ sent.push([cmd, args]); return Promise.resolve(null); }; "
            "return true;");
    }

    // The expected sent log after exactly one navigation: a list holding one [command, args] pair.
    static nlohmann::json navigate(const std::string& url) {
        return nlohmann::json::array({nlohmann::json::array({"navigate_tab", {{"url", url}}})});
    }
};

// Each text is entered with an Enter key press on the field and must produce exactly the listed
// send. Surrounding whitespace is trimmed; text with a space becomes a search, percent-encoded as
// encodeURIComponent would, so "C++ & Ü?" yields C%2B%2B%20%26%20%C3%9C%3F; quorvex addresses pass
// unchanged; blank text sends nothing.
TEST_F(NewTabPageTest, SearchFieldSendsWhatTheAddressRuleMakesOfTheText) {
    EXPECT_EQ(page("return document.activeElement.id;"), "q") << "the field has focus on load";
    record_sends();
    // The expected search addresses follow whatever origin the build config holds.
    const std::string search = std::string(config::kSearchOrigin) + "/search?q=";
    struct Case {
        const char* typed;
        std::string sent;  // empty: nothing is sent
    };
    const Case cases[] = {
        {"example.com", "https://example.com"},
        {"  example.com\t", "https://example.com"},
        {"http://example.com/a", "http://example.com/a"},
        {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
        {"ftp://files.example.com", "https://ftp://files.example.com"},
        {"hello world", search + "hello%20world"},
        {"a.b c", search + "a.b%20c"},
        {"localhost", search + "localhost"},
        {"C++ & Ü?", search + "C%2B%2B%20%26%20%C3%9C%3F"},
        {"httpbin.org", "httpbin.org"},
        {"quorvex://games", "quorvex://games"},
        {"quorvex://a b", "quorvex://a b"},
        {"", ""},
        {"    ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // sent is emptied first so each case sees only its own sends; the typed text is
        // JSON-encoded so tabs, spaces and non-ASCII characters reach the field intact.
        page("sent.length = 0; const field = document.getElementById('q'); field.value = " +
             nlohmann::json(c.typed).dump() + "; " + key_press_script("Enter", false, false, "#q") +
             "; return true;");
        EXPECT_EQ(page("return sent;"),
                  c.sent.empty() ? nlohmann::json::array() : navigate(c.sent));
    }
    EXPECT_EQ(page("return document.documentElement.outerHTML.includes('@QUORVEX_');"), false)
        << "the build filled in every setting";
}

// The script also returns the clicked link's visible name, taken from its .nm child when it has
// one, so the name check confirms that the selector hit the intended link.
TEST_F(NewTabPageTest, CardsAndNoticeLinksSendNavigateTabAndDoNotFollowTheLink) {
    record_sends();
    struct Case {
        const char* name;
        std::string selector;
        const char* url;
    };
    // Cards are picked by their position in the grid and notice links by their position among the
    // anchors, so the page's order must match the table.
    const auto card = [](int n) { return ".grid .card:nth-child(" + std::to_string(n) + ")"; };
    const auto notice = [](int n) { return ".notice a:nth-of-type(" + std::to_string(n) + ")"; };
    const Case cases[] = {
        {"Google", card(1), "https://www.google.com/"},
        {"YouTube", card(2), "https://www.youtube.com/"},
        {"Play Games", card(3), "quorvex://games"},
        {"KAVREL", card(4), "https://www.kavrel.com/"},
        {"Perplexity", card(5), "https://www.perplexity.ai/"},
        {"Gmail", card(6), "https://mail.google.com/"},
        {"GitHub", card(7), "https://github.com/"},
        {"X / Twitter", card(8), "https://x.com/"},
        {"Terms", notice(1), "quorvex://terms"},
        {"Privacy", notice(2), "quorvex://privacy"},
        {"AI Disclaimer", notice(3), "quorvex://disclaimer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page("sent.length = 0; const link = document.querySelector(" +
                       nlohmann::json(c.selector).dump() +
                       "); link.click(); return link.querySelector('.nm') ? "
                       "link.querySelector('.nm').textContent : link.textContent;"),
                  c.name);
        // Lets any asynchronous handler run before the log and the tab are checked.
        pump_for(100ms);
        EXPECT_EQ(page("return sent;"), navigate(c.url));
        EXPECT_EQ(view_uri("tab-1"), "app://localhost/newtab.html");
        EXPECT_EQ(tab_records().size(), 1u);
    }
}

// Here the real command helper is kept, so the tab actually moves; each case ends by sending the
// tab back to the new-tab page and waiting for it, so the next case starts from the same page.
TEST_F(NewTabPageTest, TheTabGoesWhereTheFieldOrALinkSendsIt) {
    struct Case {
        const char* what;
        std::string script;
        const char* address;
        const char* page;
    };
    const Case cases[] = {
        {"typed games address",
         "const field = document.getElementById('q'); field.value = 'quorvex://games'; " +
             key_press_script("Enter", false, false, "#q"),
         "quorvex://games", "app://localhost/games.html"},
        {"games card", click_script(".card.games"), "quorvex://games",
         "app://localhost/games.html"},
        {"notice link", click_script(".notice a"), "quorvex://terms",
         "app://localhost/legal/terms-of-service.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(act_later("tab-1", c.script));
        EXPECT_TRUE(wait_for_tab_url("tab-1", c.address));
        EXPECT_NE(wait_for_page("tab-1", c.page), nullptr);
        EXPECT_EQ(tab_records().size(), 1u) << "the same tab moves";
        ASSERT_TRUE(invoke("main", "navigate_tab", {{"url", "quorvex://newtab"}}));
        ASSERT_NE(wait_for_page("tab-1", "app://localhost/newtab.html"), nullptr);
    }
}

}  // namespace
}  // namespace quorvex::test
