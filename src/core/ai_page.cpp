/*
 * Gives a view one https pattern per provider API host only when its document is served as the AI
 * page; every other document gets an empty list.
 */
#include "core/ai_page.hpp"

#include "core/page_serving.hpp"

namespace quorvex {

std::vector<std::string> cors_allowlist_for(std::string_view document_address) {
    std::vector<std::string> patterns;
    if (embedded_page_of(document_address) != kAiPagePath) {
        return patterns;
    }
    for (const std::string_view host : kAiProviderApiHosts) {
        patterns.push_back("https://" + std::string(host) + "/*");
    }
    return patterns;
}

}  // namespace quorvex
