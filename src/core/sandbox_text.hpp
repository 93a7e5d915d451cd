#pragma once

// Conversions between the bytes that travel through the script helper's pipes and the UTF-16
// text that the JavaScript interpreter works in. Both directions accept any input: the script
// is whatever bytes a page sent, and a JavaScript string may hold lone surrogates. Whatever is
// not valid becomes U+FFFD, so no input can make a conversion fail.

#include <string>
#include <string_view>

namespace quorvex::sandbox {

// Decodes UTF-8. Each maximal invalid subpart (an unexpected byte, a truncated or overlong
// sequence, an encoded surrogate, a value above U+10FFFF) becomes one U+FFFD. NUL is kept.
std::u16string utf8_to_utf16(std::string_view bytes);

// Encodes UTF-16 as UTF-8. A lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace quorvex::sandbox
