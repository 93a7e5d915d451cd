/*
 * Turns typed text into an address to load and a loaded address into a tab title, and caps the
 * history list. Trimming strips ASCII and Unicode white space from both ends. normalize_input then
 * picks the search home, the text unchanged, an https address, or a search URL whose query is
 * percent-encoded here.
 */
#include "core/navigation.hpp"

#include "core/config.hpp"
#include "core/url/percent_encoding.hpp"

namespace quorvex {
namespace {

// Each match is erased and the search resumes at the erase point, so the text already kept is not
// scanned again.
void remove_all(std::string& text, std::string_view needle) {
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
        text.erase(at, needle.size());
    }
}

bool is_unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// The Unicode White_Space characters in UTF-8, so that a pasted address with a no-break space or
// an ideographic space around it is trimmed like one with plain spaces.
constexpr std::string_view kWideSpaces[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                            "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                            "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                            "\u2029", "\u202F", "\u205F", "\u3000"};

std::size_t leading_space(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto byte = static_cast<unsigned char>(text.front());
    // Bytes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return; each counts
    // as one byte to remove.
    if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
        return 1;
    }
    for (const std::string_view space : kWideSpaces) {
        if (text.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

std::size_t trailing_space(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto byte = static_cast<unsigned char>(text.back());
    if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
        return 1;
    }
    for (const std::string_view space : kWideSpaces) {
        if (text.ends_with(space)) {
            return space.size();
        }
    }
    return 0;
}

}  // namespace

std::string search_home() {
    return std::string(config::kSearchOrigin) + "/";
}

std::string search_prefix() {
    return std::string(config::kSearchOrigin) + "/search?q=";
}

std::string_view trim_whitespace(std::string_view text) {
    // Loops because each step strips a single space, and a UTF-8 space may be several bytes wide.
    while (const std::size_t width = leading_space(text)) {
        text.remove_prefix(width);
    }
    while (const std::size_t width = trailing_space(text)) {
        text.remove_suffix(width);
    }
    return text;
}

std::string percent_encode_query(std::string_view text) {
    std::string encoded;
    // Three bytes per input byte is the length when every byte becomes %XX.
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A space becomes %20, not +, so "c++ tips" becomes "c%2B%2B%20tips".
        if (is_unreserved(byte)) {
            encoded.push_back(c);
        } else {
            url::append_percent_encoded_byte(encoded, byte);
        }
    }
    return encoded;
}

std::string normalize_input(std::string_view trimmed) {
    if (trimmed.empty()) {
        return search_home();
    }
    if (trimmed.starts_with("quorvex://") || trimmed.starts_with("http://") ||
        trimmed.starts_with("https://")) {
        return std::string(trimmed);
    }
    if (trimmed.find('.') != std::string_view::npos &&
        trimmed.find(' ') == std::string_view::npos) {
        return "https://" + std::string(trimmed);
    }
    return search_prefix() + percent_encode_query(trimmed);
}

std::string title_for_target(std::string_view target) {
    std::string title(target);
    if (target.starts_with("http://") || target.starts_with("https://")) {
        remove_all(title, "https://");
        remove_all(title, "http://");
        return title.substr(0, title.find('/'));
    }
    remove_all(title, "quorvex://");
    return title;
}

void append_history(std::vector<HistoryEntry>& history, HistoryEntry entry) {
    // Measured before the push. At 5000 entries the new one makes 5001 and the oldest 1000 are
    // erased, leaving 4001. Being full means at least 5001 entries after the push, so the erase
    // range is in bounds.
    const bool was_full = history.size() >= kHistoryLimit;
    history.push_back(std::move(entry));
    if (was_full) {
        history.erase(history.begin(), history.begin() + kHistoryTrim);
    }
}

}  // namespace quorvex
