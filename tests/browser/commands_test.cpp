// The native command services, called through the bridge from an app page.

#include <fstream>

#include "harness.hpp"

namespace quorvex::test {
namespace {

class CommandsTest : public BrowserTest {
  protected:
    void SetUp() override {
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
    }
};

TEST_F(CommandsTest, ScriptSandboxAnswersDisplayTextOrErrorText) {
    struct Case {
        const char* code;
        bool ok;
        const char* answer;
    };
    // On success the exact display text is expected, so a string keeps its quotes, a BigInt its
    // trailing n and minus zero its sign; on failure only a piece of the error text. The typeof
    // and console cases show the sandbox has no window, document, bridge or console.
    const Case cases[] = {
        {"2 + 2", true, "4"},
        {"\"test\"", true, "\"test\""},
        {"var a = 1", true, "undefined"},
        {"10n ** 20n", true, "100000000000000000000n"},
        {"-0", true, "-0"},
        {"typeof window + typeof document + typeof __HOST__", true,
         "\"undefinedundefinedundefined\""},
        {"a", false, "ReferenceError"},
        {"throw 5", false, "JavaScriptCore: 5"},
        {"(", false, "SyntaxError"},
        {"console.log(1)", false, "ReferenceError"},
        {"function f() { return f(); } f()", false, "RangeError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto answer = invoke("main", "script_execute", {{"code", c.code}});
        EXPECT_EQ(answer.has_value(), c.ok) << c.code;
        // A mismatch is already reported, and the absent side of the answer is not read.
        if (answer.has_value() != c.ok) {
            continue;
        }
        const std::string text = c.ok ? answer->get<std::string>() : answer.error();
        if (c.ok) {
            EXPECT_EQ(text, c.answer) << c.code;
        } else {
            // Errors match by substring, since their text can carry a prefix, as with "throw 5".
            EXPECT_NE(text.find(c.answer), std::string::npos) << c.code << ": " << text;
        }
    }
    // A call with no code argument is refused rather than run.
    EXPECT_FALSE(invoke("main", "script_execute", nlohmann::json::object()).has_value());
}

// While a script that never ends runs, the page times five tab-list requests, 100 ms apart; the
// endless call settles only when the host stops it.
TEST_F(CommandsTest, AnEndlessScriptIsStoppedWhileThePageKeepsAnswering) {
    auto outcome = eval("main", R"JS(
        const inv = (c, a) => __HOST__.core.invoke(c, a);
        const started = Date.now();
        const endless = inv('script_execute', { code: 'while (true) {}' })
            .then(v => 'answered ' + v, e => String(e));
        const during = [];
        for (let i = 0; i < 5; i++) {
          const t0 = Date.now();
          await inv('get_tabs', {});
          during.push(Date.now() - t0);
          await new Promise(r => setTimeout(r, 100));
        }
        const stopped = await endless;
        return { stopped, during, took: Date.now() - started };)JS",
                        30s);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_NE((*outcome)["stopped"].get<std::string>().find("time limit"), std::string::npos)
        << outcome->dump();
    for (const auto& ms : (*outcome)["during"]) {
        EXPECT_LT(ms.get<int>(), 1000) << "the host kept answering while the script ran";
    }
    // At least 4900 ms in all shows the endless call was stopped by its limit, not answered early.
    EXPECT_GE((*outcome)["took"].get<int>(), 4900);
}

TEST_F(CommandsTest, SystemInformationHasItsFiveFigures) {
    auto info = invoke("main", "system_info");
    ASSERT_TRUE(info.has_value()) << info.error();
    ASSERT_TRUE(info->is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : info->items()) {
        keys.push_back(key);
    }
    // A default nlohmann::json object keeps its keys sorted, so this ordered comparison checks
    // exactly these five names.
    EXPECT_EQ(keys, (std::vector<std::string>{"arch", "cpus", "freeRamGB", "platform", "ramGB"}));
    EXPECT_EQ((*info)["platform"], "linux");
    EXPECT_TRUE((*info)["cpus"].is_number_integer());
    EXPECT_GE((*info)["cpus"].get<int>(), 1);
    EXPECT_GE((*info)["ramGB"].get<int>(), (*info)["freeRamGB"].get<int>());
}

TEST_F(CommandsTest, AiCommandsAnswerPlaceholdersInProviderOrder) {
    EXPECT_EQ(invoke("main", "ai_query", {{"params", {{"prompt", "q"}}}}),
              nlohmann::json::parse(
                  R"({"mode":"parallel","results":[{"error":"No API keys. Click ⚙ to add."}]})"));
    // The keys object is sorted like any default nlohmann::json object, so the providers reach the
    // command in sorted order whatever the literal lists first.
    auto both =
        invoke("main", "ai_query",
               {{"params", {{"prompt", "q"}, {"keys", {{"gemini", "g"}, {"claude", "c"}}}}}});
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ((*both)["results"][0]["provider"], "claude");
    EXPECT_EQ((*both)["results"][1]["provider"], "gemini");
    EXPECT_EQ(invoke("main", "ai_fact_check", {{"text", "x"}, {"keys", {{"mistral", "k"}}}}),
              nlohmann::json::parse(R"({"mode":"factcheck","results":[{"name":"Mistral",
                  "provider":"mistral","text":"[Mistral — JS fallback in ai.html]","time":0}]})"));
    // Missing params, missing prompt and null keys are each refused; whether text is present picks
    // the command.
    for (const auto& args :
         {nlohmann::json::object(), nlohmann::json{{"params", nlohmann::json::object()}},
          nlohmann::json{{"text", "x"}, {"keys", nullptr}}}) {
        const char* command = args.contains("text") ? "ai_fact_check" : "ai_query";
        EXPECT_FALSE(invoke("main", command, args).has_value()) << command << " " << args.dump();
    }
}

TEST_F(CommandsTest, EngineCommandsReadTheChoiceFileAnew) {
    auto status = invoke("main", "get_engine_status");
    ASSERT_TRUE(status.has_value()) << status.error();
    // The status is a string holding JSON, so it is parsed again before its fields are checked.
    ASSERT_TRUE(status->is_string()) << "the status arrives as JSON text";
    auto parsed = nlohmann::json::parse(status->get<std::string>());
    EXPECT_EQ(parsed["active"], "webview");
    EXPECT_EQ(parsed["engines"][0]["id"], "webview");
    EXPECT_EQ(parsed["engines"][1]["status"], "not_compiled");

    const std::string folder = std::string(g_get_user_data_dir()) + "/quorvex-browser";
    g_mkdir_with_parents(folder.c_str(), 0700);
    // The temporary stream is flushed and closed at the end of this statement, before the command
    // below reads the file.
    std::ofstream(folder + "/engine.json")
        << R"({"active_engine":"webview","independent_available":true,"webview_version":"17.4",)"
           R"("independent_version":"0.1"})";
    // The file is read on each call: its values appear without a restart, and last_switched, which
    // it lacks, comes back null.
    parsed = nlohmann::json::parse(invoke("main", "get_engine_status")->get<std::string>());
    EXPECT_EQ(parsed["webview_version"], "17.4");
    EXPECT_EQ(parsed["independent_available"], true);
    EXPECT_TRUE(parsed["last_switched"].is_null());
    // Removing the file lets the switch checks and later tests see the defaults.
    std::remove((folder + "/engine.json").c_str());

    // Choosing the engine already active is no switch; one not built in fails naming its build
    // option; ids match case-sensitively.
    EXPECT_EQ(invoke("main", "switch_engine", {{"engineId", "webview"}}),
              (nlohmann::json{{"restart_required", false}, {"switched", false}}));
    auto independent = invoke("main", "switch_engine", {{"engineId", "independent"}});
    ASSERT_FALSE(independent.has_value());
    EXPECT_NE(independent.error().find("QUORVEX_WITH_INDEPENDENT_ENGINE"), std::string::npos);
    EXPECT_EQ(invoke("main", "switch_engine", {{"engineId", "Webview"}}).error(),
              "Unknown: Webview");
    EXPECT_EQ(invoke("main", "get_engine_build_info"),
              (nlohmann::json{{"build_type", "release"}, {"independent_compiled", false}}));
}

}  // namespace
}  // namespace quorvex::test
