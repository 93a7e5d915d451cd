#pragma once

#include <string_view>

#include "core/url/bidi_table.hpp"

namespace quorvex::url::unicode {

BidiClass bidi_class_of(char32_t c);

// True when the label holds a right-to-left letter or an Arabic-Indic digit, which makes the
// whole domain one that needs the bidi rule.
bool has_right_to_left(std::u32string_view label);

// The six conditions of RFC 5893 section 2 for one label: it must read the same way in a
// left-to-right and a right-to-left paragraph, so that a mixed-direction domain cannot be shown
// in an order that looks like another domain.
bool satisfies_bidi_rule(std::u32string_view label);

}  // namespace quorvex::url::unicode
