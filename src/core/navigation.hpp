#pragma once

// The pure rules of navigation: what typed text becomes, and the title a navigated tab gets.

#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"

namespace quorvex {

// The search engine's home ("<origin>/") and the prefix of a search ("<origin>/search?q=").
std::string search_home();
std::string search_prefix();

// White space trimmed from both ends, as typed text is before it is normalised.
std::string_view trim_whitespace(std::string_view text);

// Percent-encodes every byte of the UTF-8 text except A-Z a-z 0-9 - . _ ~, in upper-case hex.
std::string percent_encode_query(std::string_view text);

// Typed text (already trimmed) to the address to load: the search home for nothing, internal
// and web addresses unchanged, a dotted word without spaces as https, everything else a search.
std::string normalize_input(std::string_view trimmed);

// The tab title for a loaded target: the host (and port) of a web address, else the address
// with every "quorvex://" removed.
std::string title_for_target(std::string_view target);

inline constexpr std::size_t kHistoryLimit = 5000;
inline constexpr std::size_t kHistoryTrim = 1000;

// Appends, then drops the oldest entries when the list already held the limit or more.
void append_history(std::vector<HistoryEntry>& history, HistoryEntry entry);

}  // namespace quorvex
