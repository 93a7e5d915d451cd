#pragma once

// Well-formed and malformed UTF-8 byte sequences, for every test of code that must accept the
// first and refuse the second.

#include <utility>

namespace quorvex::test {

inline constexpr std::pair<const char*, bool> kUtf8Samples[] = {
    {"plain ASCII", true},
    {"\xC3\xA9", true},           // U+00E9
    {"\xEF\xBF\xBF", true},       // U+FFFF
    {"\xEF\xBF\xBD", true},       // U+FFFD itself is well-formed
    {"\xF0\x9F\x98\x80", true},   // U+1F600
    {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last code point
    {"\x80", false},              // continuation byte alone
    {"\xC1\xBF", false},          // overlong two-byte form
    {"\xE0\x80\xAF", false},      // overlong three-byte form
    {"\xF0\x80\x80\xAF", false},  // overlong four-byte form
    {"\xED\xA0\x80", false},      // surrogate U+D800
    {"\xF4\x90\x80\x80", false},  // above U+10FFFF
    {"\xF5\x80\x80\x80", false},  // lead byte that never occurs
    {"\xE2\x80", false},          // sequence cut short at the end
    {"\xE2\x28\xA1", false},      // sequence broken by ASCII
};

}  // namespace quorvex::test
