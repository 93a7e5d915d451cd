#include "core/sandbox_text.hpp"

namespace quorvex::sandbox {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

void append_code_point(char32_t code_point, std::u16string& out) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<char16_t>(code_point));
        return;
    }
    code_point -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

void append_utf8(char32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The state of a multi-byte sequence being read. The bounds for the next continuation byte are
// narrowed after some lead bytes so that overlong forms, encoded surrogates and values above
// U+10FFFF are refused at the first byte that makes them so, which is what makes each invalid
// subpart maximal.
struct Utf8Sequence {
    char32_t code_point = 0;
    int bytes_missing = 0;
    unsigned char lowest_next = 0x80;
    unsigned char highest_next = 0xBF;

    // Starts a sequence at a lead byte; false when the byte cannot start one.
    bool start(unsigned char lead) {
        lowest_next = 0x80;
        highest_next = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            bytes_missing = 1;
            code_point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            lowest_next = lead == 0xE0 ? 0xA0 : 0x80;
            highest_next = lead == 0xED ? 0x9F : 0xBF;
            bytes_missing = 2;
            code_point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            lowest_next = lead == 0xF0 ? 0x90 : 0x80;
            highest_next = lead == 0xF4 ? 0x8F : 0xBF;
            bytes_missing = 3;
            code_point = lead & 0x07;
        } else {
            return false;
        }
        return true;
    }

    bool accepts(unsigned char byte) const { return byte >= lowest_next && byte <= highest_next; }

    void add(unsigned char byte) {
        code_point = (code_point << 6) | (byte & 0x3F);
        --bytes_missing;
        lowest_next = 0x80;
        highest_next = 0xBF;
    }
};

}  // namespace

std::u16string utf8_to_utf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    Utf8Sequence sequence;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (sequence.bytes_missing == 0) {
            if (byte < 0x80) {
                out.push_back(byte);
            } else if (!sequence.start(byte)) {
                out.push_back(kReplacement);
            }
            continue;
        }
        if (!sequence.accepts(byte)) {
            // The sequence so far is one invalid subpart; the byte that broke it is read again
            // as the possible start of what follows.
            out.push_back(kReplacement);
            sequence.bytes_missing = 0;
            --i;
            continue;
        }
        sequence.add(byte);
        if (sequence.bytes_missing == 0) {
            append_code_point(sequence.code_point, out);
        }
    }
    if (sequence.bytes_missing != 0) {
        out.push_back(kReplacement);
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            append_utf8(
                0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00),
                out);
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(kReplacement, out);
        } else {
            append_utf8(unit, out);
        }
    }
    return out;
}

}  // namespace quorvex::sandbox
