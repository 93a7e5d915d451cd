#pragma once

// What the host grants the AI page (ai.html) beyond what every page of the origin has. The page
// sends questions straight to five providers' HTTP APIs; none of them names the page origin in
// its cross-origin answers, so WebKit would withhold every answer from the page. The host
// therefore exempts exactly these five API hosts from the cross-origin checks, and only in a view
// whose document is the AI page. The page carries its own copy of the host names, next to the
// request shapes that use them.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// The embedded pages that hold the key store: the AI page keeps the keys, the self-test page only
// counts them.
inline constexpr std::string_view kAiPagePath = "ai.html";
inline constexpr std::string_view kSelfTestPagePath = "test.html";

// The API hosts of the five providers, in the provider table's order: Claude, ChatGPT, Gemini,
// Perplexity, Mistral.
inline constexpr std::array<std::string_view, 5> kAiProviderApiHosts = {
    "api.anthropic.com", "api.openai.com", "generativelanguage.googleapis.com",
    "api.perplexity.ai", "api.mistral.ai",
};

// The cross-origin exemptions for a view whose document is at `document_address`: one pattern
// per provider API host ("https://api.openai.com/*") when that document is the AI page, and none
// for any other document.
std::vector<std::string> cors_allowlist_for(std::string_view document_address);

}  // namespace quorvex
