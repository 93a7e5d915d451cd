#include "core/ai_page.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// Only the AI page may read the providers' answers across origins, and only from their API
// hosts; every other document keeps the ordinary cross-origin checks.
TEST(AiPage, OnlyTheAiPageGetsTheProviderHostsExempted) {
    const std::vector<std::string> provider_hosts = {
        "https://api.anthropic.com/*",
        "https://api.openai.com/*",
        "https://generativelanguage.googleapis.com/*",
        "https://api.perplexity.ai/*",
        "https://api.mistral.ai/*",
    };
    struct Case {
        const char* address;
        bool exempted;
    };
    const Case cases[] = {
        {"app://localhost/ai.html", true},
        {"app://localhost/ai.html#settings", true},
        {"app://localhost/newtab.html", false},
        {"app://localhost/test.html", false},
        {"app://localhost/games/ai.html", false},
        {"app://localhost/ai.htm", false},
        {"https://example.com/ai.html", false},
        {"app://localhost.example/ai.html", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(cors_allowlist_for(c.address),
                  c.exempted ? provider_hosts : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace quorvex
