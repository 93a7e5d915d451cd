/*
 * Turns one raw bridge message into a BridgeCall. Cheap checks come first: size, then a textual
 * nesting scan, so oversized or deeply nested text is refused before the JSON parser sees it. The
 * parse runs without exceptions. A non-object, a missing or non-string origin, kind or name, and
 * an unknown kind all give the same "malformed call" rejection.
 */
#include "core/bridge_protocol.hpp"

namespace quorvex {
namespace {

// The JSON library builds and frees nested values recursively, so a call nested deeply enough
// would exhaust the stack. Nesting is measured on the text first, skipping strings.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view text) {
    if (text.size() > kBridgeMessageLimit) {
        return std::unexpected(std::string("the call is too large"));
    }
    if (nests_deeper_than(text, kBridgeNestingLimit)) {
        return std::unexpected(std::string("the call's arguments are nested too deeply"));
    }
    // With exceptions off, invalid text yields a discarded value, which is not an object and so
    // ends in the malformed-call rejection.
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) {
        return std::unexpected(std::string("malformed call"));
    }
    const auto origin = message.find("origin");
    const auto kind = message.find("kind");
    const auto name = message.find("name");
    if (origin == message.end() || !origin->is_string() || kind == message.end() ||
        !kind->is_string() || name == message.end() || !name->is_string()) {
        return std::unexpected(std::string("malformed call"));
    }
    BridgeCall call;
    call.origin = origin->get<std::string>();
    call.name = name->get<std::string>();
    const std::string kind_text = kind->get<std::string>();
    if (kind_text == "invoke") {
        call.kind = BridgeCall::Kind::kInvoke;
    } else if (kind_text == "framework") {
        call.kind = BridgeCall::Kind::kFramework;
    } else {
        return std::unexpected(std::string("malformed call"));
    }
    // args is taken as given, of any JSON type; when absent, the empty-object default stays.
    if (const auto args = message.find("args"); args != message.end()) {
        call.args = *args;
    }
    return call;
}

}  // namespace quorvex
