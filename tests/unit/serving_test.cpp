#include <gtest/gtest.h>

#include "core/bridge_protocol.hpp"
#include "core/page_serving.hpp"

namespace quorvex {
namespace {

// A path is tried as written, with .html appended and as a folder's index.html, then falls back to
// index.html. A .. segment or a backslash leaves only index.html.
TEST(PageServing, CandidatesEndAtTheSplashAndNeverClimbOut) {
    using List = std::vector<std::string>;
    struct Case {
        const char* path;
        List expected;
    };
    const Case cases[] = {
        {"/shell.html", {"shell.html", "shell.html.html", "shell.html/index.html", "index.html"}},
        {"/games/snake.html",
         {"games/snake.html", "games/snake.html.html", "games/snake.html/index.html",
          "index.html"}},
        {"/games/", {"games/", "games/.html", "games/index.html", "index.html"}},
        {"/", {"index.html"}},
        {"", {"index.html"}},
        {"/games/../shell.html", {"index.html"}},
        {"/..", {"index.html"}},
        {"/a\\b", {"index.html"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(embedded_candidates(c.path), c.expected) << c.path;
    }
}

TEST(PageServing, LegalNamesArePlainFileNamesOnly) {
    struct Case {
        const char* raw_path;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"/legal/terms-of-service.html", "terms-of-service.html"},
        {"/legal/privacy_policy.v2.html", "privacy_policy.v2.html"},
        {"/legal/..%2fsecret", std::nullopt},
        {"/legal/%2e%2e", std::nullopt},
        {"/legal/.hidden", std::nullopt},
        {"/legal/", std::nullopt},
        {"/legal/a/b.html", std::nullopt},
        {"/legal/a%5cb.html", std::nullopt},
        {"/legal/a%00.html", std::nullopt},
        {"/legal/caf%C3%A9.html", std::nullopt},
        {"/legalx/terms.html", std::nullopt},
        {"/shell.html", std::nullopt},
        // Documents are served as HTML and their style sheets as CSS; nothing else that a
        // browser could run as a document (SVG, XML, XHTML) or as a script.
        {"/legal/legal.css", "legal.css"},
        {"/legal/evil.svg", std::nullopt},
        {"/legal/evil.xml", std::nullopt},
        {"/legal/evil.xhtml", std::nullopt},
        {"/legal/evil.js", std::nullopt},
        {"/legal/evil.htm", std::nullopt},
        {"/legal/evil.HTML", std::nullopt},
        {"/legal/evil.html.svg", std::nullopt},
        {"/legal/evil.svg%00.html", std::nullopt},
        {"/legal/.html", std::nullopt},
        {"/legal/noextension", std::nullopt},
    };
    // Decoding runs before the name check, so escaped dots, slashes and backslashes are judged by
    // what they decode to. A NUL makes decoding itself fail, and that case never reaches
    // legal_file_name.
    for (const auto& c : cases) {
        const auto decoded = decode_request_path(c.raw_path);
        const auto name = decoded ? legal_file_name(*decoded) : std::nullopt;
        EXPECT_EQ(name, c.name) << c.raw_path;
    }
}

TEST(PageServing, DecodingKeepsMalformedEscapesAndRefusesNul) {
    // Valid escapes are decoded, %2F included. The malformed %zz and the cut-off %4 are kept as
    // written.
    EXPECT_EQ(decode_request_path("/a%20b%2F%zz%4"), "/a b/%zz%4");
    EXPECT_EQ(decode_request_path("/x%00y"), std::nullopt);
}

TEST(PageServing, MimeTypesFollowTheExtension) {
    EXPECT_EQ(mime_type_for("shell.html"), "text/html");
    EXPECT_EQ(mime_type_for("kavrel-gpu-test.js"), "text/javascript");
    EXPECT_EQ(mime_type_for("a.css"), "text/css");
    EXPECT_EQ(mime_type_for("noextension"), "application/octet-stream");
}

TEST(PageServing, OnlyTheExactPageOriginIsTrusted) {
    for (const char* origin : {"app://localhost"}) {
        EXPECT_TRUE(is_page_origin(origin)) << origin;
    }
    for (const char* origin :
         {"app://localhost:80", "app://localhost.", "app://LOCALHOST", "APP://localhost",
          "app://localhost/", "http://localhost", "https://app.localhost", "null",
          "about:", "app://evil", "app://localhost@evil", ""}) {
        EXPECT_FALSE(is_page_origin(origin)) << origin;
    }
}

// Which embedded page a window shows decides what its page may call and reach, so only the
// page origin's own plain spelling of a page counts.
TEST(PageServing, DocumentAddressesNameTheirEmbeddedPage) {
    struct Case {
        const char* address;
        std::optional<std::string> page;
    };
    // The path comes back still escaped, so %2E is not turned into a dot. Query and fragment are
    // dropped. An empty path or one starting with // names no page.
    const Case cases[] = {
        {"app://localhost/ai.html", "ai.html"},
        {"app://localhost/ai.html?x=1#top", "ai.html"},
        {"app://localhost/games/snake.html", "games/snake.html"},
        {"app://localhost/test.html", "test.html"},
        {"app://localhost/", std::nullopt},
        {"app://localhost", std::nullopt},
        {"app://localhost//ai.html", std::nullopt},
        {"app://localhost/ai%2Ehtml", "ai%2Ehtml"},
        {"app://localhost:8080/ai.html", std::nullopt},
        {"app://user@localhost/ai.html", std::nullopt},
        {"app://evil/ai.html", std::nullopt},
        {"https://localhost/ai.html", std::nullopt},
        {"http://127.0.0.1:4000/ai.html", std::nullopt},
        {"about:blank", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(embedded_page_of(c.address), c.page);
    }
}

TEST(BridgeProtocol, AcceptsWellFormedCallsAndRejectsTheRest) {
    auto call = parse_bridge_message(
        R"({"origin":"app://localhost","kind":"invoke","name":"get_tabs","args":{"a":1}})");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->origin, "app://localhost");
    EXPECT_EQ(call->kind, BridgeCall::Kind::kInvoke);
    EXPECT_EQ(call->name, "get_tabs");
    // args is carried through as parsed JSON and compared as a json value.
    EXPECT_EQ(call->args, (nlohmann::json{{"a", 1}}));

    // Refused: non-objects, truncated JSON, a non-string origin, an unknown kind, a missing name
    // and text after the object.
    for (const char* bad :
         {"", "null", "[]", "{", R"({"origin":1,"kind":"invoke","name":"x"})",
          R"({"origin":"o","kind":"other","name":"x"})", R"({"origin":"o","kind":"invoke"})",
          R"({"origin":"o","kind":"invoke","name":"x"} trailing)"}) {
        EXPECT_FALSE(parse_bridge_message(bad).has_value()) << bad;
    }
}

TEST(BridgeProtocol, DeeplyNestedArgumentsDoNotBringTheHostDown) {
    const auto message = [](std::size_t depth) {
        return R"({"origin":"o","kind":"invoke","name":"x","args":)" + std::string(depth, '[') +
               std::string(depth, ']') + "}";
    };
    // A depth of 200 passes, while 100,000 brackets are refused without bringing the process down.
    // The same count inside a string is accepted, since only structure counts as nesting.
    EXPECT_TRUE(parse_bridge_message(message(200)).has_value());
    EXPECT_FALSE(parse_bridge_message(message(100000)).has_value());
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(parse_bridge_message(R"({"origin":"o","kind":"invoke","name":")" +
                                     std::string(100000, '[') + R"(","args":{}})")
                    .has_value());
}

}  // namespace
}  // namespace quorvex
