// The AI Synod page in a real tab window, talking to a loopback server that plays the five
// providers: the requests it sends, how answers and failures are shown behind the confirmation
// gate, the Trust Score, the settings view and the key store behind it; stopping, retrying,
// copying and exporting answers, and the view of where the providers agree.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "core/ai_page.hpp"
#include "page_test.hpp"
#include "provider_server.hpp"

namespace quorvex::test {
namespace {

using json = nlohmann::json;

constexpr const char* kAiPageUrl = "app://localhost/ai.html";
constexpr const char* kSystemText = "You are QuorvexAI, The Truth Prism.";
constexpr const char* kFactSystemText = "Strict fact-checker.";
constexpr const char* kFactPrompt =
    "Analyze for factual accuracy. Rate each claim VERIFIED/LIKELY TRUE/UNCERTAIN/LIKELY "
    "FALSE/FALSE:\n\n\"";

// A key per provider, each unlike any other text the page shows.
const std::map<std::string, std::string>& test_keys() {
    static const std::map<std::string, std::string> keys = {
        {"claude", "sk-ant-test-claude-0001"}, {"chatgpt", "sk-test-chatgpt-0002"},
        {"gemini", "AIza-test-gemini-0003"},   {"perplexity", "pplx-test-perplexity-0004"},
        {"mistral", "mistral-test-key-0005"},
    };
    return keys;
}

// The default model of each provider, as the settings view pre-fills it.
const std::map<std::string, std::string>& default_models() {
    static const std::map<std::string, std::string> models = {
        {"claude", "claude-sonnet-4-6"},     {"chatgpt", "gpt-4o-mini"},
        {"gemini", "gemini-flash-latest"},   {"perplexity", "sonar"},
        {"mistral", "mistral-small-latest"},
    };
    return models;
}

// A key map in the given order, as script text, as the page's settings view would save it.
std::string key_map(const std::vector<std::string>& providers) {
    std::string text = "{";
    for (const auto& provider : providers) {
        text += (text.size() > 1 ? "," : "") + json(provider).dump() + ":" +
                json(test_keys().at(provider)).dump();
    }
    return text + "}";
}

// What a provider must receive for one question: path, headers and body.
struct ExpectedRequest {
    std::string path;
    std::map<std::string, std::string> headers;
    json body;
};

ExpectedRequest expected_request(const std::string& provider, const std::string& model,
                                 const std::string& system, const std::string& prompt) {
    const std::string& key = test_keys().at(provider);
    if (provider == "claude") {
        return {"/v1/messages",
                {{"content-type", "application/json"},
                 {"x-api-key", key},
                 {"anthropic-version", "2023-06-01"},
                 {"anthropic-dangerous-direct-browser-access", "true"}},
                {{"model", model},
                 {"max_tokens", 1024},
                 {"system", system},
                 {"messages", {{{"role", "user"}, {"content", prompt}}}}}};
    }
    if (provider == "gemini") {
        return {"/v1beta/models/" + model + ":generateContent",
                {{"content-type", "application/json"}, {"x-goog-api-key", key}},
                {{"contents", {{{"parts", {{{"text", system + "\n\n" + prompt}}}}}}}}};
    }
    return {provider == "perplexity" ? "/chat/completions" : "/v1/chat/completions",
            {{"content-type", "application/json"}, {"authorization", "Bearer " + key}},
            {{"model", model},
             {"messages",
              {{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", prompt}}}},
             {"max_tokens", 1024}}};
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void expect_request(const SeenRequest& seen, const ExpectedRequest& expected) {
    EXPECT_EQ(seen.path, expected.path);
    for (const auto& [name, value] : expected.headers) {
        const auto header = seen.headers.find(name);
        ASSERT_NE(header, seen.headers.end()) << "no header " << name;
        EXPECT_EQ(header->second, value) << name;
    }
    EXPECT_EQ(json::parse(seen.body, nullptr, false), expected.body) << seen.body;
}

// Script text: every answer block and error line of the message area, as the user sees them.
constexpr const char* kReadAnswers = R"JS(
  const shown = (el) => !!el && getComputedStyle(el).display !== 'none';
  const entries = (results) => {
    const list = [];
    for (const el of results.children) {
      if (el.classList.contains('pn')) {
        const time = el.querySelector('.pt');
        list.push({ name: el.firstChild ? el.firstChild.textContent : '' });
        if (time) list[list.length - 1].time = time.textContent;
      }
      else if (el.classList.contains('err')) list[list.length - 1].error = el.textContent;
      else if (el.classList.contains('bub-a')) {
        list[list.length - 1].text = el.textContent;
        list[list.length - 1].html = el.innerHTML;
      }
    }
    return list;
  };
  const answers = [...document.querySelectorAll('#msgs > .msg-a')].map((block) => {
    if (!block.id) return { line: block.textContent };
    const id = block.id;
    const button = document.getElementById('btn-' + id);
    const results = document.getElementById('res-' + id);
    const score = results.querySelector('.sc');
    return {
      id,
      gate: shown(document.getElementById('cb-' + id)),
      button: button ? [button.className, button.disabled, button.textContent] : null,
      label: block.querySelector('.cb-row label') ? block.querySelector('.cb-row label').textContent : null,
      shown: shown(results),
      entries: entries(results),
      score: score ? [score.textContent, score.className] : null,
      card: results.querySelector('.fact') ? results.querySelector('.fact-d').textContent : null,
      disclaimer: results.querySelector('.res-discl').textContent,
    };
  });
)JS";

class AiPageTest : public PageTest {
  protected:
    ProviderServer providers;
    std::string ai;  // the AI page's tab label

    // Opens a second tab on the start page, an app page that is not the AI page; answers its
    // label, or an empty text when it did not load.
    std::string open_other_page() {
        if (!invoke("main", "create_tab", json::object())) {
            return "";
        }
        std::string other;
        pump_until([&] {
            for (const TabInfo& tab : tab_records()) {
                if (tab.id != ai) {
                    other = tab.id;
                }
            }
            return !other.empty();
        });
        if (other.empty() || wait_for_page(other, "app://localhost/newtab.html") == nullptr) {
            return "";
        }
        return other;
    }

    void SetUp() override {
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
        ai = open_ai_page();
        ASSERT_FALSE(ai.empty());
        // The key file and the page origin's storage outlive each browser of this process, so
        // every test starts without keys and without chosen models.
        std::error_code ignored;
        std::filesystem::remove(browser().keys().fallback_file(), ignored);
        page("localStorage.removeItem('qai_models'); return true;");
    }

    // Opens the AI page in a new tab, pointed at the loopback providers (the `unreachable` ones
    // at a closed port) by a script that runs before the page's own.
    std::string open_ai_page(const std::vector<std::string>& unreachable = {}) {
        auto created = invoke("main", "create_tab", {{"url", "quorvex://ai"}});
        if (!created || !created->contains("id")) {
            ADD_FAILURE() << "create_tab: " << (created ? created->dump() : created.error());
            return "";
        }
        const std::string label = (*created)["id"].get<std::string>();
        WebKitWebView* tab = wait_for_page(label, kAiPageUrl);
        if (tab == nullptr) {
            ADD_FAILURE() << "the AI page did not load";
            return "";
        }
        const std::string script = providers.redirect_script(unreachable);
        WebKitUserScript* redirect =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(tab),
                                               redirect);
        webkit_user_script_unref(redirect);
        webkit_web_view_reload(tab);
        pump_until([&] { return webkit_web_view_is_loading(tab); }, 2s);
        if (wait_for_page(label, kAiPageUrl) == nullptr ||
            eval(label, "return Array.isArray(window.__fetched);") != true) {
            ADD_FAILURE() << "the AI page did not load again with the test's script";
            return "";
        }
        return label;
    }

    json page(const std::string& body, std::chrono::milliseconds timeout = 10s) {
        auto result = eval(ai, body, timeout);
        EXPECT_TRUE(result.has_value()) << body << ": " << result.error();
        return result.value_or(json());
    }

    void save_keys(const std::vector<std::string>& providers_with_keys) {
        ASSERT_EQ(page("await saveKeys(" + key_map(providers_with_keys) + "); return true;"), true);
    }

    // Sends `question` in `mode` as the send button does, and answers what the message area
    // shows once the answer is in.
    json ask(const std::string& question, const std::string& mode = "synod") {
        return page("setMode(" + json(mode).dump() +
                        "); document.getElementById('inpt').value = " + json(question).dump() +
                        "; await doSend();" + kReadAnswers + "return answers;",
                    20s);
    }

    static json last(const json& answers) { return answers.empty() ? json() : answers.back(); }

    // The provider names of a block's entries, in order.
    static std::vector<std::string> names(const json& block) {
        std::vector<std::string> list;
        for (const auto& entry : block["entries"]) {
            list.push_back(entry["name"].get<std::string>());
        }
        return list;
    }
};

// Every provider gets its own request shape: path, headers (the Claude browser-access header,
// the Gemini key in a header and not the address) and body with the model from the settings or
// the default, and the texts of the mode asked in.
TEST_F(AiPageTest, EachProviderReceivesItsOwnRequestShapeInEveryMode) {
    save_keys({"claude", "chatgpt", "gemini", "perplexity", "mistral"});
    // The models as the user sets them: one changed, one emptied, the rest left as shown.
    page(R"JS(
        await showStg();
        document.querySelector('[data-m=claude]').value = 'claude-test-model';
        document.querySelector('[data-m=gemini]').value = '  ';
        await saveStg();
        return true;)JS");
    std::map<std::string, std::string> models = default_models();
    models["claude"] = "claude-test-model";

    struct Case {
        std::string mode;
        std::string question;
        std::string system;
        std::string prompt;
        std::vector<std::string> asked;
    };
    const std::string question = "  Is water wet?\nAsk <all> & \"quote\"  ";
    const std::string trimmed = "Is water wet?\nAsk <all> & \"quote\"";
    const std::vector<std::string> everyone = {"claude", "chatgpt", "gemini", "perplexity",
                                               "mistral"};
    const Case cases[] = {
        {"synod", question, kSystemText, trimmed, everyone},
        {"single", question, kSystemText, trimmed, {"claude"}},
        {"factcheck", question, kFactSystemText, kFactPrompt + trimmed + "\"", everyone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        providers.forget_requests();
        const json answers = ask(c.question, c.mode);
        for (const auto& [provider, host] : provider_hosts()) {
            SCOPED_TRACE(provider);
            const auto seen = providers.requests(provider);
            const bool asked = std::find(c.asked.begin(), c.asked.end(), provider) != c.asked.end();
            ASSERT_EQ(seen.size(), asked ? 1u : 0u);
            if (asked) {
                expect_request(seen[0],
                               expected_request(provider, models[provider], c.system, c.prompt));
                EXPECT_EQ(seen[0].path.find("key="), std::string::npos);
            }
        }
        EXPECT_EQ(names(last(answers)).size(), c.asked.size());
    }
    // Only the five API hosts were ever asked, each at its own address.
    const json fetched = page("return [...new Set(window.__fetched.map(a => new URL(a).origin))];");
    for (const auto& origin : fetched) {
        const std::string host = origin.get<std::string>().substr(std::string("https://").size());
        EXPECT_NE(std::find(kAiProviderApiHosts.begin(), kAiProviderApiHosts.end(), host),
                  kAiProviderApiHosts.end())
            << origin;
    }
    EXPECT_EQ(fetched.size(), 5u);
}

// Each kind of failure shows under its own provider's name, in the providers' order, while the
// others answer; the key never shows, not even masked inside a provider's own message.
TEST_F(AiPageTest, FailuresShowUnderTheirProviderWhileTheOthersAnswer) {
    ai = open_ai_page({"perplexity"});
    ASSERT_FALSE(ai.empty());
    save_keys({"claude", "chatgpt", "gemini", "perplexity", "mistral"});
    providers.script("claude", ProviderReply::refusal(401, "invalid x-api-key"));
    providers.script("chatgpt", ProviderReply::malformed());
    providers.script("gemini", ProviderReply::drop());
    providers.script("mistral", ProviderReply::answer("Slow but sure.", 1500ms));
    const json block = last(ask("How are you?"));
    ASSERT_TRUE(block.is_object()) << block;
    EXPECT_EQ(names(block), (std::vector<std::string>{"🟣 Claude", "🟢 ChatGPT", "🔵 Gemini",
                                                      "🟠 Perplexity", "🟡 Mistral"}));
    const json& entries = block["entries"];
    ASSERT_TRUE(entries[4]["time"].is_string()) << entries[4];
    EXPECT_GE(std::stod(entries[4]["time"].get<std::string>()), 1.5) << "the time of the wait";
    EXPECT_TRUE(entries[4]["time"].get<std::string>().ends_with("s"));
    EXPECT_EQ(entries[0]["error"], "HTTP 401: invalid x-api-key");
    // A body that is not JSON, a dropped connection and a closed port each fail with the
    // engine's own message, which is no HTTP status.
    for (const int index : {1, 2, 3}) {
        SCOPED_TRACE(entries[index].dump());
        ASSERT_TRUE(entries[index]["error"].is_string());
        EXPECT_FALSE(entries[index]["error"].get<std::string>().empty());
        EXPECT_FALSE(entries[index]["error"].get<std::string>().starts_with("HTTP"));
    }
    EXPECT_EQ(entries[4]["text"], "Slow but sure.");

    // Refusals carry the provider's own message after the status; a key that a provider quotes
    // back, whole or masked, is cut out.
    struct Case {
        ProviderReply reply;
        std::string shown;
    };
    const std::string& key = test_keys().at("chatgpt");
    const Case cases[] = {
        {ProviderReply::refusal(404, "model: claude-x not found"),
         "HTTP 404: model: claude-x not found"},
        {ProviderReply::refusal(500), "HTTP 500"},
        {ProviderReply::refusal(429, "<b>slow down</b>"), "HTTP 429: <b>slow down</b>"},
        {ProviderReply::refusal(401, "Incorrect API key provided: " + key + "."),
         "HTTP 401: Incorrect API key provided: [key]."},
        {ProviderReply::refusal(401, "Incorrect API key provided: sk-test-****0002."),
         "HTTP 401: Incorrect API key provided: [key]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        providers.script("chatgpt", c.reply);
        const json entry = last(ask("Again?", "synod"))["entries"][1];
        EXPECT_EQ(entry["name"], "🟢 ChatGPT");
        EXPECT_EQ(entry["error"], c.shown);
    }
    const json text = page("return document.body.innerText;");
    for (const auto& [provider, secret] : test_keys()) {
        EXPECT_EQ(text.get<std::string>().find(secret), std::string::npos) << provider;
    }
    // The page is still usable after every failure.
    providers.script("claude", ProviderReply::answer("Back again."));
    const json again = last(ask("Still there?", "single"));
    ASSERT_EQ(again["entries"].size(), 1u);
    EXPECT_EQ(again["entries"][0]["text"], "Back again.");
}

// Single asks the first provider of the key map only; the Synod lists its providers in the key
// map's order even when the later one answers first.
TEST_F(AiPageTest, SingleAsksOneProviderAndTheSynodKeepsTheProvidersOrder) {
    save_keys({"gemini", "mistral"});
    providers.script("gemini", ProviderReply::answer("Gemini speaks last.", 800ms));
    providers.script("mistral", ProviderReply::answer("Mistral speaks first."));

    const json single = last(ask("One voice?", "single"));
    EXPECT_EQ(providers.requests("gemini").size(), 1u);
    EXPECT_TRUE(providers.requests("mistral").empty());
    ASSERT_EQ(single["entries"].size(), 1u);
    EXPECT_EQ(single["entries"][0]["text"], "Gemini speaks last.");

    const json synod = last(ask("Many voices?", "synod"));
    EXPECT_EQ(providers.requests("mistral").size(), 1u);
    ASSERT_EQ(synod["entries"].size(), 2u);
    EXPECT_EQ(synod["entries"][0]["name"], "🔵 Gemini");
    EXPECT_EQ(synod["entries"][0]["text"], "Gemini speaks last.");
    EXPECT_EQ(synod["entries"][1]["text"], "Mistral speaks first.");
    for (const auto& provider : {"claude", "chatgpt", "perplexity"}) {
        EXPECT_TRUE(providers.all_requests(provider).empty()) << provider;
    }
}

// Answers stay hidden behind the gate until the box is ticked and the button pressed; unticking
// locks the button again, and a revealed block stays revealed.
TEST_F(AiPageTest, TheGateLocksUnlocksAndReveals) {
    save_keys({"mistral"});
    const json gated = last(ask("Gate?"));
    const std::string id = gated["id"];
    EXPECT_TRUE(id.starts_with("r")) << id;
    EXPECT_TRUE(gated["gate"]);
    EXPECT_FALSE(gated["shown"]);
    EXPECT_EQ(gated["button"], json::array({"show-btn locked", true, "Show AI Results"}));

    const auto read = [&] { return last(page(std::string(kReadAnswers) + "return answers;")); };
    const auto click = [&](const std::string& selector) {
        page(click_script(selector) + "; return true;");
    };
    click("#btn-" + id);
    EXPECT_FALSE(read()["shown"]) << "a locked button reveals nothing";
    click("#chk-" + id);
    EXPECT_EQ(read()["button"], json::array({"show-btn ready", false, "Show AI Results"}));
    click(".cb-row label[for=chk-" + id + "]");
    EXPECT_EQ(read()["button"], json::array({"show-btn locked", true, "Show AI Results"}));
    page("reveal(" + json(id).dump() + "); return true;");
    EXPECT_FALSE(read()["shown"]) << "reveal waits for the box";
    click("#chk-" + id);
    click("#btn-" + id);
    const json revealed = read();
    EXPECT_FALSE(revealed["gate"]);
    EXPECT_TRUE(revealed["shown"]);
    EXPECT_EQ(revealed["button"], nullptr) << "the gate is gone for good";
    EXPECT_EQ(revealed["entries"][0]["text"], "ok from mistral");
}

// The Trust Score counts VERIFIED/TRUE against FALSE/INCORRECT over the answers and shows its
// band; failed providers do not count; without keys there is no card at all.
TEST_F(AiPageTest, FactCheckScoresAgreementInItsBand) {
    save_keys({"chatgpt", "mistral"});
    struct Case {
        const char* what;
        ProviderReply chatgpt;
        ProviderReply mistral;
        json score;
        std::string card;
    };
    const Case cases[] = {
        {"V = 3, F = 1", ProviderReply::answer("VERIFIED. Likely true."),
         ProviderReply::answer("True, except one claim that is incorrect."),
         json::array({"85", "sc sh"}), "2 AIs consulted. Agreement: high."},
        {"words inside words count", ProviderReply::answer("Untrue, untrue."),
         ProviderReply::answer("Incorrectly stated."), json::array({"55", "sc sm"}),
         "2 AIs consulted. Agreement: moderate."},
        {"V = 2, F = 1", ProviderReply::answer("verified"),
         ProviderReply::answer("true, but one claim is incorrect"), json::array({"55", "sc sm"}),
         "2 AIs consulted. Agreement: moderate."},
        {"V = 1, F = 2", ProviderReply::answer("LIKELY FALSE"),
         ProviderReply::answer("Verified? FALSE."), json::array({"30", "sc sl"}),
         "2 AIs consulted. Agreement: conflicting."},
        {"one failure", ProviderReply::refusal(401), ProviderReply::answer("True."),
         json::array({"85", "sc sh"}), "1 AIs consulted. Agreement: high."},
        {"all fail", ProviderReply::refusal(500), ProviderReply::drop(),
         json::array({"55", "sc sm"}), "? AIs consulted. Agreement: moderate."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        providers.script("chatgpt", c.chatgpt);
        providers.script("mistral", c.mistral);
        const json block = last(ask("The Earth is round.", "factcheck"));
        EXPECT_TRUE(block["id"].get<std::string>().starts_with("fc")) << block["id"];
        EXPECT_EQ(block["button"][2], "Show Fact Check Results");
        EXPECT_EQ(block["score"], c.score);
        EXPECT_EQ(block["card"], c.card);
    }
    save_keys({});
    const json none = last(ask("No keys?", "factcheck"));
    ASSERT_EQ(none["entries"].size(), 1u);
    EXPECT_EQ(none["entries"][0],
              (json{{"name", "? "}, {"error", "No API keys. Click ⚙ to add."}}));
    EXPECT_EQ(none["score"], nullptr);
}

// What providers and the user write is shown as text, never as markup; **bold** and blank
// lines are the only formatting an answer gets.
TEST_F(AiPageTest, MarkupInQuestionsAndAnswersShowsLiterally) {
    save_keys({"claude"});
    providers.script("claude",
                     ProviderReply::answer("**Yes** <img src=x onerror=\"window.hit=1\">\n\n"
                                           "second & <script>window.hit=2</script>"));
    const json block = last(ask("<b>bold?</b>"));
    const json& entry = block["entries"][0];
    EXPECT_EQ(entry["html"],
              "<p><b>Yes</b> &lt;img src=x onerror=\"window.hit=1\"&gt;</p><p>second &amp; "
              "&lt;script&gt;window.hit=2&lt;/script&gt;</p>");
    EXPECT_EQ(page("return [document.querySelectorAll('#msgs img, #msgs script').length, "
                   "document.querySelector('.msg-u .bub').textContent, window.hit === undefined];"),
              json::array({0, "<b>bold?</b>", true}));
}

// The chips and quick prompts set the mode as they should, blank questions send nothing and
// Shift + Enter keeps its line break.
TEST_F(AiPageTest, ChipsQuickPromptsAndTheQuestionField) {
    save_keys({"mistral"});
    const auto chips = [&] {
        return page(
            "return [mode, [...document.querySelectorAll('.chip.on')].map(c => c.textContent)];");
    };
    EXPECT_EQ(chips(), json::array({"synod", {"🧠 Synod"}}));
    page(click_script(".chip[data-mode=single]") + "; return true;");
    EXPECT_EQ(chips(), json::array({"single", {"⚡ Single"}}));

    page("document.getElementById('inpt').value = '   '; " +
         key_press_script("Enter", false, false, "#inpt") + "; return true;");
    EXPECT_EQ(page("return [getComputedStyle(document.getElementById('welcome')).display, "
                   "document.querySelectorAll('.msg-u').length];"),
              json::array({"block", 0}));

    // Shift + Enter is left to the field; Enter alone is taken and sends.
    EXPECT_EQ(page("document.getElementById('inpt').value = 'line one'; return " +
                   key_press_script("Enter", false, true, "#inpt") + ";"),
              false);
    page("document.getElementById('inpt').value = '  line one\\nline two  '; return true;");
    EXPECT_EQ(page("return " + key_press_script("Enter", false, false, "#inpt") + ";"), true);
    ASSERT_TRUE(pump_until([&] { return providers.requests("mistral").size() == 1; }));
    const json body = json::parse(providers.requests("mistral")[0].body);
    EXPECT_EQ(body["messages"][1]["content"], "line one\nline two");
    EXPECT_EQ(page("return getComputedStyle(document.getElementById('welcome')).display;"), "none");

    // The fact-check quick prompt switches the chips first; the others keep the mode.
    page("doQuick('Compare QuorvexAI vs Chrome vs Brave in 5 points'); return true;");
    EXPECT_EQ(chips(), json::array({"single", {"⚡ Single"}}));
    page(click_script(".qb:nth-child(3)") + "; return true;");
    EXPECT_EQ(chips(), json::array({"factcheck", {"🔬 Fact Check"}}));
    ASSERT_TRUE(pump_until([&] { return providers.requests("mistral").size() == 3; }));
    EXPECT_EQ(json::parse(providers.requests("mistral")[2].body)["messages"][1]["content"],
              std::string(kFactPrompt) + "Fact-check: The Earth is 4.5 billion years old\"");
}

// The settings view saves trimmed keys in table order and models that differ from the
// default, says plainly how the keys are kept, and shows them again, masked, when reopened.
TEST_F(AiPageTest, SettingsSaveKeysAndModelsAndSayHowKeysAreKept) {
    const std::filesystem::path key_file = browser().keys().fallback_file();
    const auto settings = [&] {
        return page(R"JS(
            await showStg();
            return {
              shown: getComputedStyle(document.getElementById('stg-view')).display,
              chat: getComputedStyle(document.getElementById('chat-view')).display,
              keys: [...document.querySelectorAll('[data-k]')].map(f => [f.dataset.k, f.type, f.value]),
              models: [...document.querySelectorAll('[data-m]')].map(f => [f.dataset.m, f.value, f.placeholder]),
              protection: document.getElementById('stg-prot').textContent,
            };)JS");
    };
    const json fresh = settings();
    EXPECT_EQ(fresh["shown"], "flex");
    EXPECT_EQ(fresh["chat"], "none");
    json expected_models = json::array();
    for (const auto& [provider, host] : provider_hosts()) {
        const std::string& model = default_models().at(provider);
        expected_models.push_back({provider, model, model});
    }
    EXPECT_EQ(fresh["models"], expected_models);
    EXPECT_TRUE(fresh["protection"].get<std::string>().find("only your user account can read") !=
                std::string::npos)
        << fresh["protection"];

    page(R"JS(
        document.querySelector('[data-k=mistral]').value = '  mistral-key  ';
        document.querySelector('[data-k=claude]').value = 'claude-key';
        document.querySelector('[data-m=gemini]').value = ' gemini-test ';
        document.querySelector('[data-m=mistral]').value = '';
        await saveStg();
        return true;)JS");
    EXPECT_EQ(page("return getComputedStyle(document.getElementById('chat-view')).display;"),
              "flex");
    EXPECT_EQ(read_file(key_file), R"({"claude":"claude-key","mistral":"mistral-key"})");
    struct stat status {};
    ASSERT_EQ(::stat(key_file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(page("return localStorage.getItem('qai_models');"), R"({"gemini":"gemini-test"})");

    const json reopened = settings();
    EXPECT_EQ(reopened["keys"][0], json::array({"claude", "password", "claude-key"}));
    EXPECT_EQ(reopened["keys"][4], json::array({"mistral", "password", "mistral-key"}));
    EXPECT_EQ(reopened["models"][2][1], "gemini-test");
    EXPECT_EQ(reopened["models"][4][1], "mistral-small-latest")
        << "an emptied model is the default";

    page(
        "document.querySelectorAll('[data-k]').forEach(f => f.value = ''); await saveStg(); "
        "return true;");
    EXPECT_EQ(read_file(key_file), "{}");
    // "← Back" leaves without saving.
    page(
        "await showStg(); document.querySelector('[data-k=gemini]').value = 'unsaved'; "
        "document.querySelector('.stg-top .hd-btn').click(); return true;");
    EXPECT_EQ(read_file(key_file), "{}");

    // A store that cannot be read or written says so, in the view and in the chat.
    std::filesystem::remove(key_file);
    std::filesystem::create_directory(key_file);
    const json broken = settings();
    EXPECT_EQ(broken["protection"],
              "⚠ The key store did not answer: the saved keys could not be read: not a regular "
              "file");
    EXPECT_EQ(broken["keys"][0][2], "");
    EXPECT_EQ(
        page("document.querySelector('[data-k=claude]').value = 'claude-key'; await "
             "saveStg(); return document.querySelector('#msgs > .msg-a:last-child').textContent;"),
        "⚠ Keys not saved: the keys could not be saved: Is a directory");
}

// Only the AI page reaches the key store, and only its view may read the providers' answers
// across origins; the page's own table names the same five hosts as the host's list.
TEST_F(AiPageTest, KeyStoreAndProviderHostsAreTheAiPagesAlone) {
    const std::string other = open_other_page();
    ASSERT_FALSE(other.empty());
    struct Case {
        std::string label;
        std::string call;
        std::string answer;
    };
    const Case cases[] = {
        {ai, "__HOST__.keystore.save('{\"mistral\":\"m\"}')", R"({"protection":"file"})"},
        {ai, "__HOST__.keystore.load()", R"({"keys":"{\"mistral\":\"m\"}","protection":"file"})"},
        {other, "__HOST__.keystore.load()",
         "keystore.load is only for the AI page and the self-test page"},
        {other, "__HOST__.keystore.save('{}')", "keystore.save is only for the AI page"},
        {"main", "__HOST__.keystore.load()",
         "keystore.load is only for the AI page and the self-test page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + ": " + c.call);
        const auto answer = eval(
            c.label, "return await " + c.call + ".then(v => JSON.stringify(v), e => String(e));");
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(*answer, c.answer);
    }

    std::vector<std::string> hosts;
    for (const auto& host : kAiProviderApiHosts) {
        hosts.emplace_back(host);
    }
    EXPECT_EQ(page("return PROVIDERS.map(p => p.host);"), hosts);
    EXPECT_EQ(page("'use strict'; try { PROVIDERS[0].host = 'example.com'; } catch (_) {} "
                   "return PROVIDERS[0].host;"),
              "api.anthropic.com")
        << "the table cannot be pointed elsewhere";
    std::vector<std::string> patterns;
    for (const auto& host : hosts) {
        patterns.push_back("https://" + host + "/*");
    }
    EXPECT_EQ(browser().windows().cors_allowlist(ai), patterns);
    EXPECT_TRUE(browser().windows().cors_allowlist(other).empty());
    EXPECT_TRUE(browser().windows().cors_allowlist("main").empty());

    // The exemption goes with the AI page when another document replaces it in the view.
    page("location.href = 'app://localhost/newtab.html'; return true;");
    ASSERT_NE(wait_for_page(ai, "app://localhost/newtab.html"), nullptr);
    EXPECT_TRUE(browser().windows().cors_allowlist(ai).empty());
}

// The providers' real APIs do not all answer a page's cross-origin requests; what the host
// grants the AI page's view is enough for the page to read a provider that sends no
// cross-origin headers at all. The test exempts its own server the way the host exempts the
// providers' hosts.
TEST_F(AiPageTest, AnExemptedHostNeedsNoCrossOriginHeaders) {
    save_keys({"mistral"});
    providers.answer_cross_origin(false);
    providers.script("mistral", ProviderReply::answer("Read without cross-origin headers."));
    const json refused = last(ask("Blocked?", "single"));
    ASSERT_EQ(refused["entries"].size(), 1u);
    EXPECT_TRUE(refused["entries"][0]["error"].is_string()) << refused;

    const std::string pattern = "http://127.0.0.1/*";
    const char* patterns[] = {pattern.c_str(), nullptr};
    webkit_web_view_set_cors_allowlist(view(ai), patterns);
    providers.forget_requests();
    const json read = last(ask("Exempted?", "single"));
    ASSERT_EQ(read["entries"].size(), 1u);
    EXPECT_EQ(read["entries"][0]["text"], "Read without cross-origin headers.") << read;
    EXPECT_EQ(providers.all_requests("mistral").size(), 1u) << "no preflight is asked for";
}

// The page's links ask the host for a tab on the disclaimer, or hand key consoles to the system.
TEST_F(AiPageTest, DisclaimerAndKeyConsoleLinks) {
    save_keys({"mistral"});
    const json block = last(ask("Links?"));
    const std::string id = block["id"];
    const auto disclaimer_tabs = [&] {
        const std::vector<TabInfo> tabs = tab_records();
        return std::count_if(tabs.begin(), tabs.end(),
                             [](const TabInfo& tab) { return tab.url == "quorvex://disclaimer"; });
    };
    page(click_script(".discl a") + "; return true;");
    ASSERT_TRUE(pump_until([&] { return disclaimer_tabs() == 1; }));
    page(click_script("#res-" + id + " .res-discl a") + "; return true;");
    ASSERT_TRUE(pump_until([&] { return disclaimer_tabs() == 2; }));
    const std::vector<TabInfo> tabs = tab_records();
    EXPECT_TRUE(
        std::none_of(tabs.begin(), tabs.end(), [](const TabInfo& tab) { return tab.incognito; }));

    // The host hands every target="_blank" web link to the system; the consoles are such links.
    EXPECT_EQ(page("await showStg(); const free = document.querySelector('.free'); "
                   "return [free.textContent, [...free.querySelectorAll('a')].map(a => [a.href, "
                   "a.target])];"),
              json::array(
                  {"Free keys: Gemini · Mistral",
                   json::array({json::array({"https://aistudio.google.com/app/apikey", "_blank"}),
                                json::array({"https://console.mistral.ai/api-keys", "_blank"})})}));
}

// Script text: waits, inside the page, until `condition` (an expression) holds.
std::string wait_in_page(const std::string& condition) {
    return "await new Promise((done) => { const t = setInterval(() => { if (" + condition +
           ") { clearInterval(t); done(); } }, 20); });";
}

// Script text: ticks the box of block `id` and presses its button.
std::string reveal_script(const std::string& id) {
    return click_script("#chk-" + id) + "; " + click_script("#btn-" + id) + ";";
}

// While a question is out the send button stops it, and so does Escape: the slow provider's
// entry says "Stopped" with the time it had waited, the answers that arrived stay, and the
// stopped provider can be asked again.
TEST_F(AiPageTest, StopEndsTheSlowProviderAndKeepsTheAnswersThatArrived) {
    save_keys({"claude", "gemini", "mistral"});
    struct Case {
        std::string how;
        std::string stop;
    };
    const Case cases[] = {
        {"Escape", key_press_script("Escape", false, false)},
        {"the stop button", click_script("#snd")},
    };
    std::size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        providers.script("gemini", ProviderReply::answer("Too late.", 3s));
        page(
            "setMode('synod'); document.getElementById('inpt').value = 'Slow?'; "
            "window.__sent = doSend(); return true;");
        ++asked;
        EXPECT_EQ(
            page("const b = document.getElementById('snd'); return [b.title, b.textContent];"),
            json::array({"Stop", "■"}));
        ASSERT_TRUE(pump_until([&] {
            return providers.requests("gemini").size() == asked &&
                   providers.requests("claude").size() == asked &&
                   providers.requests("mistral").size() == asked;
        }));
        pump_for(600ms);  // the fast providers' answers arrive meanwhile
        const int questions_before = page("return document.querySelectorAll('.msg-u').length;");
        page(c.stop + "; return true;");
        const json block =
            last(page("await window.__sent;" + std::string(kReadAnswers) + "return answers;"));
        ASSERT_EQ(block["entries"].size(), 3u) << block;
        EXPECT_EQ(block["entries"][0]["text"], "ok from claude");
        EXPECT_EQ(block["entries"][1]["error"], "Stopped");
        ASSERT_TRUE(block["entries"][1]["time"].is_string()) << block["entries"][1];
        EXPECT_GE(std::stod(block["entries"][1]["time"].get<std::string>()), 0.5);
        EXPECT_EQ(block["entries"][2]["text"], "ok from mistral");
        EXPECT_EQ(page("const b = document.getElementById('snd'); return [b.title, b.textContent, "
                       "document.querySelectorAll('.msg-u').length];"),
                  json::array({"Send", "➤", questions_before}))
            << "stopping sent nothing new";
    }

    // The stopped provider, asked again, answers in its own entry only.
    providers.script("gemini", ProviderReply::answer("Here now."));
    const std::string id = last(page(std::string(kReadAnswers) + "return answers;"))["id"];
    page(reveal_script(id) + click_script("#res-" + id + " .pn[data-i=\"1\"] .rt") + "; " +
         wait_in_page("document.querySelector('#res-" + id + " .bub-a[data-i=\"1\"]')") +
         " return true;");
    const json retried = last(page(std::string(kReadAnswers) + "return answers;"));
    EXPECT_EQ(retried["entries"][0]["text"], "ok from claude");
    EXPECT_EQ(retried["entries"][1]["text"], "Here now.");
    EXPECT_EQ(retried["entries"][2]["text"], "ok from mistral");
}

// Retry asks a failed provider again with the question's own texts and mode, even after the
// mode was changed, replaces only that entry and scores the fact-check again.
TEST_F(AiPageTest, RetryReplacesOnlyTheFailedEntryAndRescores) {
    save_keys({"chatgpt", "mistral"});
    struct Case {
        std::string failure;
        ProviderReply reply;
    };
    const Case cases[] = {
        {"HTTP status", ProviderReply::refusal(500)},
        {"dropped connection", ProviderReply::drop()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        providers.forget_requests();
        providers.script("chatgpt", ProviderReply::answer("VERIFIED."));
        providers.script("mistral", c.reply);
        const json failed = last(ask("The Moon is made of cheese.", "factcheck"));
        const std::string id = failed["id"];
        EXPECT_EQ(failed["card"], "1 AIs consulted. Agreement: high.");
        ASSERT_TRUE(failed["entries"][1]["error"].is_string()) << failed;
        const std::string first_body = providers.requests("mistral").at(0).body;

        providers.script("mistral", ProviderReply::answer("FALSE. FALSE. FALSE."));
        page(reveal_script(id) + "setMode('synod');" + "document.querySelector('#res-" + id +
             " .bub-a[data-i=\"0\"]').dataset.mark = 'kept';" +
             click_script("#res-" + id + " .pn[data-i=\"1\"] .rt") + "; " +
             wait_in_page("document.querySelector('#res-" + id + " .bub-a[data-i=\"1\"]')") +
             " return true;");
        const json retried = last(page(std::string(kReadAnswers) + "return answers;"));
        EXPECT_EQ(retried["entries"][0]["text"], "VERIFIED.");
        EXPECT_EQ(retried["entries"][1]["text"], "FALSE. FALSE. FALSE.");
        EXPECT_FALSE(retried["entries"][1].contains("error"));
        EXPECT_EQ(retried["score"], json::array({"30", "sc sl"}));
        EXPECT_EQ(retried["card"], "2 AIs consulted. Agreement: conflicting.");
        EXPECT_EQ(page("return document.querySelector('#res-" + id +
                       " .bub-a[data-i=\"0\"]').dataset.mark;"),
                  "kept")
            << "the answer that was there stays as it was";
        EXPECT_EQ(providers.requests("chatgpt").size(), 1u);
        ASSERT_EQ(providers.requests("mistral").size(), 2u);
        EXPECT_EQ(providers.requests("mistral")[1].body, first_body);
    }
}

// Copy puts a revealed answer's own text on the clipboard, not its formatted markup; a gated
// answer is not copied.
TEST_F(AiPageTest, CopyPutsTheOriginalAnswerOnTheClipboard) {
    save_keys({"claude", "mistral"});
    const std::string original = "**Bold** <i>x</i> & y\n\nline two";
    providers.script("claude", ProviderReply::answer(original));
    const std::string id = last(ask("Copy me?"))["id"];
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    const auto clipboard_text = [&] {
        g_autofree char* text = gtk_clipboard_wait_for_text(clipboard);
        return std::string(text != nullptr ? text : "");
    };
    gtk_clipboard_set_text(clipboard, "before", -1);
    EXPECT_EQ(page("return await copyAns(" + json(id).dump() + ", 0);"), false);
    EXPECT_EQ(clipboard_text(), "before") << "a gated answer is not copied";

    const std::string button = "#res-" + id + " .pn[data-i=\"0\"] .cp";
    page(reveal_script(id) + click_script(button) + "; " +
         wait_in_page("document.querySelector('" + button + "').textContent === 'Copied'") +
         " return true;");
    EXPECT_EQ(clipboard_text(), original);
    EXPECT_EQ(page("return await copyAns(" + json(id).dump() + ", 1);"), true);
    EXPECT_EQ(clipboard_text(), "ok from mistral");
}

// The clipboard and the save dialog are the AI page's alone, and the host checks what they are
// given before anything is shown or written.
TEST_F(AiPageTest, ClipboardAndSaveDialogAreTheAiPagesAloneAndCheckTheirArguments) {
    const std::string other = open_other_page();
    ASSERT_FALSE(other.empty());
    save_dialog_answer_ = std::filesystem::path(::testing::TempDir()) / "never.md";
    std::filesystem::remove(*save_dialog_answer_);
    struct Case {
        std::string label;
        std::string call;
        std::string answer;
    };
    const Case cases[] = {
        {other, "__HOST__.clipboard.writeText('x')", "clipboard.writeText is only for the AI page"},
        {other, "__HOST__.dialog.save({ name: 'a.md', markdown: 'm', json: 'j' })",
         "dialog.save is only for the AI page"},
        {"main", "__HOST__.clipboard.writeText('x')",
         "clipboard.writeText is only for the AI page"},
        {ai, "__HOST__.clipboard.writeText(42)",
         "invalid args `text` for command `clipboard.writeText`: expected a string, found a "
         "number"},
        {ai, "__HOST__.clipboard.writeText('x'.repeat(8 * 1024 * 1024 + 1))",
         "clipboard.writeText: the text is longer than 8388608 bytes"},
        {ai, "__HOST__.dialog.save({ name: '../up.md', markdown: 'm', json: 'j' })",
         "dialog.save: the name must be a plain file name"},
        {ai, "__HOST__.dialog.save({ name: '', markdown: 'm', json: 'j' })",
         "dialog.save: the name must be a plain file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + ": " + c.call.substr(0, 60));
        const auto answer = eval(
            c.label, "return await " + c.call + ".then(v => JSON.stringify(v), e => String(e));");
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(*answer, c.answer);
    }
    EXPECT_TRUE(save_dialog_offers_.empty()) << "no dialog for a refused call";
    EXPECT_FALSE(std::filesystem::exists(*save_dialog_answer_));
}

// Export saves what the user can see through the host's save dialog: Markdown, or JSON when the
// chosen name ends in .json; a gated answer stays out, nothing is written when the dialog is
// cancelled, and no key ever reaches the file.
TEST_F(AiPageTest, ExportWritesTheVisibleConversationAsMarkdownOrJson) {
    save_keys({"claude", "mistral"});
    providers.script("claude", ProviderReply::answer(
                                   "**VERIFIED.** <b>Bold</b> & co.\n\nSecond paragraph.", 200ms));
    providers.script("mistral", ProviderReply::refusal(500));
    const std::string id = last(ask("Is <this> true?\nSecond & last line", "factcheck"))["id"];
    page(reveal_script(id) + " return true;");
    ask("Left behind the gate?", "synod");

    const std::filesystem::path folder = ::testing::TempDir();
    const auto normalised_markdown = [](std::string text) {
        static const std::regex time(R"(\(\d+\.\ds\))");
        return std::regex_replace(text, time, "(TIME)");
    };
    const auto normalised_json = [](const std::string& text) {
        json document = json::parse(text, nullptr, false);
        for (auto& turn : document["turns"]) {
            if (turn.contains("answers")) {
                for (auto& answer : turn["answers"]) {
                    EXPECT_TRUE(answer["time"].is_number()) << answer;
                    answer["time"] = "TIME";
                }
            }
        }
        return document;
    };
    struct Case {
        std::string chosen;  // empty: the dialog is cancelled
        std::string fixture;
    };
    const Case cases[] = {
        {"conversation.md", "ai_export.md"},
        {"conversation.JSON", "ai_export.json"},
        {"conversation.txt", "ai_export.md"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const std::filesystem::path file = folder / (c.chosen.empty() ? "cancelled.md" : c.chosen);
        std::filesystem::remove(file);
        save_dialog_answer_ = c.chosen.empty() ? std::nullopt : std::optional(file);
        const std::size_t offers = save_dialog_offers_.size();
        const json saved = page("return await exportConv();");
        ASSERT_EQ(save_dialog_offers_.size(), offers + 1);
        EXPECT_EQ(save_dialog_offers_.back(), "quorvex-ai-conversation.md");
        if (c.chosen.empty()) {
            EXPECT_EQ(saved, nullptr);
            EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written without a choice";
            continue;
        }
        EXPECT_EQ(saved, c.chosen);
        EXPECT_EQ(page("return document.getElementById('exp-st').textContent;"),
                  "Saved " + c.chosen);
        const std::string written = read_file(file);
        const std::string expected =
            read_file(std::filesystem::path(QUORVEX_TEST_FIXTURES) / c.fixture);
        if (c.fixture.ends_with(".json")) {
            EXPECT_EQ(normalised_json(written), json::parse(expected)) << written;
        } else {
            EXPECT_EQ(normalised_markdown(written), expected);
        }
        for (const auto& [provider, secret] : test_keys()) {
            EXPECT_EQ(written.find(secret), std::string::npos) << provider;
        }
    }
}

// The threshold of "the same statement": pairs of sentences, as providers phrase them, that
// must match or must not.
TEST_F(AiPageTest, SentencesMatchByTheirContentWords) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
        bool supports;
    };
    const Case cases[] = {
        // Different filler words around the same facts.
        {"The Earth is about 4.5 billion years old.", "Earth is roughly 4.5 billion years old.",
         true, true},
        // The same fact in another order and with a unit written short: 4 shared of 6 + 5.
        {"Water boils at 100 degrees Celsius at sea level.", "At sea level, water boils at 100 °C.",
         true, true},
        // One more detail with a number the other lacks does not contradict it.
        {"The Moon orbits the Earth.", "The Moon orbits the Earth every 27.3 days.", true, true},
        // Two of three words shared is a different claim: the threshold sits above 2/3.
        {"The Moon orbits the Earth.", "The Earth orbits the Sun.", false, false},
        {"Paris is the capital of France.", "Berlin is the capital of Germany.", false, false},
        // A negation turns the statement around.
        {"The Earth is flat.", "The Earth is not flat.", false, false},
        // The same statement with another number: not support, but a difference to show.
        {"Apollo 11 landed on the Moon in 1969.", "Apollo 11 landed on the Moon in 1968.", true,
         false},
        // Numbers are compared exactly as written.
        {"The Earth is 4.54 billion years old.", "The Earth is 4.5 billion years old.", true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        const json got = page("const a = contentWords(" + json(c.a).dump() +
                              "), b = contentWords(" + json(c.b).dump() +
                              "); return [sameStatement(a, b), supports(a, b), supports(b, a)];");
        EXPECT_EQ(got, json::array({c.same, c.supports, c.supports}));
    }
    EXPECT_EQ(
        page("return contentWords('The Earth, it is 4.54 billion (4,540,000,000) years OLD!');"),
        json::array({"earth", "4.54", "billion", "4,540,000,000", "years", "old"}));
    EXPECT_EQ(
        page("return splitSentences('**Yes.** It is 4.5 billion years.\\n1. First point\\n- "
             "Second <b>point</b>! Third?');"),
        json::array({"It is 4.5 billion years.", "First point", "Second <b>point</b>!", "Third?"}));
}

// The agreement view of a revealed Synod block groups the statements of three answers by who
// supports them, flags the differing year, says what it is, and shows answers' markup as text.
TEST_F(AiPageTest, AgreementViewGroupsStatementsAndFlagsDifferingNumbers) {
    save_keys({"claude", "gemini", "mistral"});
    providers.script("claude", ProviderReply::answer(
                                   "The Moon orbits the Earth every 27.3 days. Apollo 11 landed on "
                                   "the Moon in 1969. Its crew planted a <b>flag</b> there."));
    providers.script("gemini", ProviderReply::answer("Apollo 11 landed on the Moon in 1969.\n\n"
                                                     "The Moon orbits the Earth roughly every "
                                                     "27.3 days."));
    providers.script("mistral",
                     ProviderReply::answer("**The Moon orbits the Earth every 27.3 days.** "
                                           "Apollo 11 landed on the Moon in 1968."));
    const std::string id = last(ask("Tell me about the Moon."))["id"];
    const std::string read_view = R"JS(
        const row = document.getElementById('agr-row-ID');
        const panel = row.querySelector('.agr');
        if (!panel) return { button: row.textContent };
        const groups = {};
        let heading = '';
        for (const el of panel.children) {
          if (el.tagName === 'H4') { heading = el.textContent; groups[heading] = []; }
          if (el.tagName === 'UL') groups[heading] = [...el.children].map(li => li.textContent);
        }
        return { groups, note: panel.querySelector('.agr-note').textContent,
                 markup: panel.querySelectorAll('b, img, script').length };)JS";
    const auto view = [&] { return page(std::regex_replace(read_view, std::regex("ID"), id)); };
    EXPECT_EQ(
        page("toggleAgreement(" + json(id).dump() + "); return !!document.querySelector('.agr');"),
        false)
        << "a gated block shows no view";
    const std::size_t fetches = page("return window.__fetched.length;");
    page(reveal_script(id) + click_script("#agr-row-" + id + " .agr-btn") + "; return true;");
    const json shown = view();
    EXPECT_EQ(
        shown["groups"],
        (json{{"Supported by all (Claude, Gemini, Mistral)",
               {"The Moon orbits the Earth every 27.3 days. — Claude, Gemini, Mistral"}},
              {"Supported by some", {"Apollo 11 landed on the Moon in 1969. — Claude, Gemini"}},
              {"Said by one only",
               {"Its crew planted a <b>flag</b> there. — Claude",
                "Apollo 11 landed on the Moon in 1968. — Mistral"}},
              {"Numbers that differ", {"⚠ Claude and Gemini say 1969, Mistral says 1968"}}}))
        << shown;
    EXPECT_EQ(shown["note"],
              "A reading aid: computed in this page from the answers above, with no network "
              "call. Matching words is not checking facts.");
    EXPECT_EQ(shown["markup"], 0);
    EXPECT_EQ(page("return window.__fetched.length;"), fetches) << "the view asks nobody";
    // The button closes the view again.
    page(click_script("#agr-row-" + id + " .agr-btn") + "; return true;");
    EXPECT_EQ(view(), (json{{"button", "Where they agree"}}));

    // With two providers there is no middle group; with one answer there is no view at all.
    providers.script("gemini", ProviderReply::refusal(500));
    const std::string two = last(ask("Again?"))["id"];
    page(reveal_script(two) + click_script("#agr-row-" + two + " .agr-btn") + "; return true;");
    const json pair = page(std::regex_replace(read_view, std::regex("ID"), two));
    EXPECT_FALSE(pair["groups"].contains("Supported by some")) << pair;
    EXPECT_EQ(pair["groups"]["Numbers that differ"],
              json::array({"⚠ Claude says 1969, Mistral says 1968"}));
    save_keys({"claude"});
    const std::string single = last(ask("Alone?"))["id"];
    EXPECT_EQ(page("return document.getElementById('agr-row-" + single + "').textContent;"), "");
}

// The README's pictures of the page: a revealed fact-check beside a gated answer, the settings
// view, and a Synod answer with its agreement view open.
TEST_F(AiPageTest, DISABLED_TakeScreenshots) {
    const char* folder = std::getenv("QUORVEX_SCREENSHOT_DIR");
    if (folder == nullptr) {
        GTEST_SKIP() << "QUORVEX_SCREENSHOT_DIR is not set";
    }
    GtkWindow* main = browser().windows().window("main");
    gtk_window_move(main, 0, 0);
    ASSERT_TRUE(pump_until([&] { return visible(ai); }));
    save_keys({"claude", "gemini", "mistral"});
    providers.script("claude", ProviderReply::answer(
                                   "**VERIFIED.** The Earth formed about 4.54 billion years ago, "
                                   "give or take 50 million years.\n\nThe figure comes from "
                                   "radiometric dating of meteorites."));
    providers.script("gemini", ProviderReply::answer("TRUE: about 4.5 billion years."));
    providers.script("mistral", ProviderReply::refusal(404, "model: mistral-x not found"));
    const json fact = last(ask("The Earth is 4.5 billion years old", "factcheck"));
    const std::string id = fact["id"];
    page(click_script("#chk-" + id) + "; " + click_script("#btn-" + id) + "; return true;");
    ask("What is The Truth Prism?", "synod");
    page("document.getElementById('inpt').value = 'Compare browsers'; scr(); return true;");
    pump_for(4s);
    const auto shoot = [&](const std::string& name) {
        EXPECT_TRUE(take_screenshot(main, std::filesystem::path(folder) / name));
    };
    shoot("ai-answers.png");
    page("await showStg(); return true;");
    pump_for(2s);
    shoot("ai-settings.png");

    // A Synod answer with its agreement view open.
    page("hideStg(); return true;");
    providers.script("claude",
                     ProviderReply::answer("The Moon orbits the Earth every 27.3 days. Apollo 11 "
                                           "landed on the Moon in 1969. Its crew planted a flag."));
    providers.script("gemini", ProviderReply::answer("Apollo 11 landed on the Moon in 1969. The "
                                                     "Moon orbits the Earth roughly every 27.3 "
                                                     "days."));
    providers.script("mistral", ProviderReply::answer("The Moon orbits the Earth every 27.3 days. "
                                                      "Apollo 11 landed on the Moon in 1968."));
    const std::string synod = last(ask("Tell me about the Moon."))["id"];
    page(click_script("#chk-" + synod) + "; " + click_script("#btn-" + synod) + "; " +
         click_script("#agr-row-" + synod + " .agr-btn") + "; scr(); return true;");
    pump_for(2s);
    shoot("ai-agreement.png");
}

}  // namespace
}  // namespace quorvex::test
