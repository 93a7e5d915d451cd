/*
 * Converts between the UTF-8 bytes of the helper's pipes and UTF-16 strings one code point at a
 * time. It decodes with text::read_code_point and encodes with text::append_utf8, and
 * append_code_point and the surrogate tests do the UTF-16 half of each direction.
 */
#include "core/sandbox_text.hpp"

#include "core/text/utf8.hpp"

namespace quorvex::sandbox {
namespace {

constexpr char32_t kReplacement = text::kReplacementCharacter;

void append_code_point(char32_t code_point, std::u16string& out) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<char16_t>(code_point));
        return;
    }
    // Above U+FFFF, a surrogate pair carries the 20 bits that are left after subtracting 0x10000.
    // For example, U+1F600 leaves 0xF600, which gives 0xD83D and then 0xDE00.
    code_point -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t index = 0;
    while (index < bytes.size()) {
        append_code_point(text::read_code_point(bytes, index).value_or(kReplacement), out);
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        // Only a high surrogate directly followed by a low one is combined. A lone half, or a low
        // surrogate followed by a high one, gives U+FFFD.
        if (is_high_surrogate(unit) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
            text::append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) +
                                       (char32_t{utf16[i + 1]} - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            text::append_utf8(out, kReplacement);
        } else {
            text::append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace quorvex::sandbox
