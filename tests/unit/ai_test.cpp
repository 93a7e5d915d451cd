/*
 * Unit tests for the AI commands. ai_query_command and ai_fact_check_command receive parsed JSON
 * arguments, and their answers are compared byte for byte against text built by entry and answer.
 * Malformed arguments must come back as errors whose text names the offending key. One test checks
 * fact_check_params directly. A fixture that swaps out the default spdlog logger checks that key
 * values appear in no answer, no error and no log record.
 */
#include "core/ai.hpp"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace quorvex {
namespace {

// The exact bytes the page receives: EM DASH U+2014 and GEAR U+2699 in UTF-8.
const std::string kNoKeys = R"({"error":"No API keys. Click )"
                            "\xE2\x9A\x99"
                            R"( to add."})";

// Builds one provider's result object the way the command writes it: name, provider id, a
// bracketed placeholder made of the name and an em dash, and time 0. For example,
// entry("Claude","claude") gives {"name":"Claude","provider":"claude","text":"[Claude — JS
// fallback in ai.html]","time":0}. The arguments are spliced in without escaping, so callers pass
// only plain names.
std::string entry(const std::string& name, const std::string& id) {
    return R"({"name":")" + name + R"(","provider":")" + id + R"(","text":"[)" + name +
           " \xE2\x80\x94 JS fallback in ai.html]\",\"time\":0}";
}

// Wraps the mode and already serialized results into the full answer. results is either
// comma-joined entry objects or kNoKeys, so with no usable key the array holds one error object
// rather than being empty.
std::string answer(const std::string& mode, const std::string& results) {
    return R"({"mode":")" + mode + R"(","results":[)" + results + "]}";
}

// One accepted call: a label for the trace, raw JSON argument text, and the exact answer expected.
struct AnswerCase {
    const char* name;
    const char* args;
    std::string expected;
};

TEST(Ai, QueryAnswersOneEntryPerKeyedProviderInTableOrder) {
    // Whatever order the keys object lists them in, results come as Claude, ChatGPT, Gemini,
    // Perplexity, Mistral. Empty strings, unknown ids and ids differing only in case count as no
    // key, so leaving none gives kNoKeys. mode is echoed back and becomes parallel when absent or
    // null.
    const AnswerCase cases[] = {
        {"prompt only", R"({"params":{"prompt":"hi"}})", answer("parallel", kNoKeys)},
        {"keys listed against the table order",
         R"({"params":{"prompt":"p","keys":{"gemini":"g-key","claude":"c-key"}}})",
         answer("parallel", entry("Claude", "claude") + "," + entry("Gemini", "gemini"))},
        {"every provider",
         R"({"params":{"prompt":"p","keys":{"mistral":"1","perplexity":"2","gemini":"3",
             "chatgpt":"4","claude":"5"}}})",
         answer("parallel", entry("Claude", "claude") + "," + entry("ChatGPT", "chatgpt") + "," +
                                entry("Gemini", "gemini") + "," +
                                entry("Perplexity", "perplexity") + "," +
                                entry("Mistral", "mistral"))},
        {"an empty key counts as none", R"({"params":{"prompt":"p","keys":{"claude":""}}})",
         answer("parallel", kNoKeys)},
        {"an empty key beside a real one",
         R"({"params":{"prompt":"p","keys":{"claude":"","mistral":"m"}}})",
         answer("parallel", entry("Mistral", "mistral"))},
        {"unlisted ids only", R"({"params":{"prompt":"p","keys":{"grok":"x"}}})",
         answer("parallel", kNoKeys)},
        {"ids are case-sensitive", R"({"params":{"prompt":"p","keys":{"Claude":"x"}}})",
         answer("parallel", kNoKeys)},
        {"mode echoed with three providers",
         R"({"params":{"prompt":"p","mode":"single",
             "keys":{"mistral":"m","chatgpt":"c","perplexity":"x"}}})",
         answer("single", entry("ChatGPT", "chatgpt") + "," + entry("Perplexity", "perplexity") +
                              "," + entry("Mistral", "mistral"))},
        {"null mode and keys take their defaults",
         R"({"params":{"prompt":"p","mode":null,"keys":null}})", answer("parallel", kNoKeys)},
        {"system and unknown keys take no part",
         R"({"params":{"prompt":"p","system":"be brief","temperature":2,"keys":{"gemini":"g"}}})",
         answer("parallel", entry("Gemini", "gemini"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // parse throws on invalid JSON text, so every args string must be well-formed.
        // CommandResult holds either the answer text or an error string.
        const CommandResult result = ai_query_command(nlohmann::json::parse(c.args));
        EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
        // Skipping here stops the comparison below from reading the value of an error result.
        if (!result.has_value()) {
            continue;
        }
        EXPECT_EQ(*result, c.expected) << c.name;
    }
}

// Rejections are matched by substring, not whole text, so the wording may change as long as each
// listed word stays in it.
struct RejectionCase {
    const char* name;
    const char* args;
    // Every one of these must appear in the rejection text, so that it points at the fault.
    std::vector<std::string> mentions;
};

TEST(Ai, QueryRejectsMalformedParams) {
    // Each case breaks one field. params may be absent or not an object. prompt may be absent,
    // null or not a string. system or mode may not be a string. keys may not be an object, or may
    // hold a non-string value.
    const RejectionCase cases[] = {
        {"no params", R"({})", {"params", "ai_query"}},
        {"params null", R"({"params":null})", {"params"}},
        {"params not an object", R"({"params":"hello"})", {"params"}},
        {"no prompt", R"({"params":{"mode":"single"}})", {"params", "prompt"}},
        {"prompt null", R"({"params":{"prompt":null}})", {"params", "prompt"}},
        {"prompt a number", R"({"params":{"prompt":7}})", {"params", "prompt"}},
        {"system a number", R"({"params":{"prompt":"p","system":1}})", {"system"}},
        {"mode a boolean", R"({"params":{"prompt":"p","mode":true}})", {"mode"}},
        {"keys an array", R"({"params":{"prompt":"p","keys":["claude"]}})", {"keys"}},
        {"a key that is a number",
         R"({"params":{"prompt":"p","keys":{"claude":12345}}})",
         {"keys"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult result = ai_query_command(nlohmann::json::parse(c.args));
        // gtest evaluates the streamed *result only when this expectation fails, that is when the
        // call was wrongly accepted, so an error result is never dereferenced.
        EXPECT_FALSE(result.has_value()) << c.name << " was accepted: " << *result;
        if (result.has_value()) {
            continue;
        }
        for (const auto& word : c.mentions) {
            EXPECT_NE(result.error().find(word), std::string::npos)
                << c.name << ": " << result.error();
        }
    }
}

// This case is pinned to the full text, in the same "invalid args `key` for command `name`: ..."
// shape the dispatcher tests expect from argument decoding.
TEST(Ai, MissingParamsGivesTheUsualMissingKeyText) {
    EXPECT_EQ(ai_query_command(nlohmann::json::object()).error(),
              "invalid args `params` for command `ai_query`: command ai_query missing required "
              "key params");
}

// Fact checking answers in the query shape with mode fixed to factcheck. The statement does not
// appear in the answer, so quotes inside it change nothing.
TEST(Ai, FactCheckAnswersLikeQueryInFactCheckMode) {
    const AnswerCase cases[] = {
        {"one provider", R"({"text":"x","keys":{"mistral":"m-key"}})",
         "{\"mode\":\"factcheck\",\"results\":[{\"name\":\"Mistral\",\"provider\":\"mistral\","
         "\"text\":\"[Mistral \xE2\x80\x94 JS fallback in ai.html]\",\"time\":0}]}"},
        {"no keys", R"({"text":"x","keys":{}})", answer("factcheck", kNoKeys)},
        {"statement with double quotes", R"({"text":"he said \"no\" twice","keys":{"claude":"c"}})",
         answer("factcheck", entry("Claude", "claude"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult result = ai_fact_check_command(nlohmann::json::parse(c.args));
        EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
        if (!result.has_value()) {
            continue;
        }
        EXPECT_EQ(*result, c.expected) << c.name;
    }
}

// Unlike the query command, keys is required here: absent or null keys is an error. An empty keys
// object is accepted and answers kNoKeys, as the previous test shows.
TEST(Ai, FactCheckRejectsMissingOrMalformedArguments) {
    const RejectionCase cases[] = {
        {"no keys", R"({"text":"x"})", {"keys", "ai_fact_check"}},
        {"keys null", R"({"text":"x","keys":null})", {"keys"}},
        {"a key that is a number", R"({"text":"x","keys":{"claude":1}})", {"keys"}},
        {"no text", R"({"keys":{"claude":"c"}})", {"text"}},
        {"text a number", R"({"text":3,"keys":{}})", {"text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult result = ai_fact_check_command(nlohmann::json::parse(c.args));
        EXPECT_FALSE(result.has_value()) << c.name << " was accepted: " << *result;
        if (result.has_value()) {
            continue;
        }
        for (const auto& word : c.mentions) {
            EXPECT_NE(result.error().find(word), std::string::npos)
                << c.name << ": " << result.error();
        }
    }
}

TEST(Ai, FactCheckQuotesTheStatementUnescaped) {
    // The statement goes after "Fact-check: " inside plain double quotes, with its own quotes and
    // backslashes left as they are. The system text and mode are fixed, and the keys pass through
    // unchanged.
    const AiParams params = fact_check_params(R"(the "moon" is \ cheese)", {{"gemini", "g"}});
    EXPECT_EQ(params.prompt, R"(Fact-check: "the "moon" is \ cheese")");
    EXPECT_EQ(params.system, "Strict fact-checker.");
    EXPECT_EQ(params.mode, "factcheck");
    EXPECT_EQ(params.keys.at("gemini"), "g");
}

// Routes every log record, at every level, into a string for the length of one test.
class AiLogCapture : public ::testing::Test {
  protected:
    // Saves the old default logger for TearDown. The replacement writes into stream_ through a
    // thread-safe ostream sink, at trace level, so no record is filtered out before the search.
    void SetUp() override {
        previous_ = spdlog::default_logger();
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        auto logger = std::make_shared<spdlog::logger>("captured", sink);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    // spdlog's default logger is process-wide. Without this restore, later tests would keep
    // logging into the stream of a destroyed fixture.
    void TearDown() override { spdlog::set_default_logger(previous_); }

    std::ostringstream stream_;
    std::shared_ptr<spdlog::logger> previous_;
};

TEST_F(AiLogCapture, ApiKeysNeverReachTheLogOrTheAnswer) {
    const std::string secret = "sk-live-0123456789abcdef";
    const auto good_keys = nlohmann::json{{"claude", secret}};
    // The number makes decoding fail after the secret was seen, where an error path might
    // be tempted to quote the object it rejected.
    const auto bad_keys = nlohmann::json{{"claude", secret}, {"mistral", 42}};
    // Covers the accepting and the rejecting path of both commands. Each result is searched in
    // whichever text it holds, the answer or the error.
    const CommandResult results[] = {
        ai_query_command({{"params", {{"prompt", "p"}, {"keys", good_keys}}}}),
        ai_query_command({{"params", {{"prompt", "p"}, {"keys", bad_keys}}}}),
        ai_fact_check_command({{"text", "t"}, {"keys", good_keys}}),
        ai_fact_check_command({{"text", "t"}, {"keys", bad_keys}}),
    };
    for (const auto& result : results) {
        const std::string& text = result ? *result : result.error();
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    // Flushing first makes sure every buffered record has reached stream_ before it is searched.
    spdlog::default_logger()->flush();
    EXPECT_EQ(stream_.str().find(secret), std::string::npos) << stream_.str();
}

}  // namespace
}  // namespace quorvex
