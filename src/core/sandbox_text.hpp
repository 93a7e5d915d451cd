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

// Encodes UTF-16 as UTF-8, appending to `out`. A lone surrogate becomes U+FFFD. A surrogate pair
// cut at the end of `text` is kept whole when `more_follows` says that the caller converts the
// text in pieces and will pass that pair's second half next; the answer is then how many code
// units of `text` were consumed.
std::size_t append_utf16_as_utf8(std::u16string_view text, std::string& out,
                                 bool more_follows = false);

}  // namespace quorvex::sandbox
