#include "core/url/utf8.hpp"

#include <algorithm>

namespace quorvex::url {
namespace {

// The state of one multi-byte sequence being decoded: how many continuation bytes are still
// missing and which range the next one must fall in. The narrowed first range is what rejects
// overlong forms, surrogates and values above U+10FFFF without a separate check afterwards.
struct SequenceState {
    char32_t code_point = 0;
    int bytes_needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
};

// Starts a sequence at a lead byte. Returns false for a byte that can never start one.
bool start_sequence(unsigned char byte, SequenceState& state) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        state.bytes_needed = 1;
        state.code_point = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) {
            state.lower = 0xA0;
        } else if (byte == 0xED) {
            state.upper = 0x9F;
        }
        state.bytes_needed = 2;
        state.code_point = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) {
            state.lower = 0x90;
        } else if (byte == 0xF4) {
            state.upper = 0x8F;
        }
        state.bytes_needed = 3;
        state.code_point = byte & 0x07;
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    SequenceState state;
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (state.bytes_needed == 0) {
            ++index;
            if (byte < 0x80) {
                out.push_back(byte);
            } else if (!start_sequence(byte, state)) {
                out.push_back(kReplacementCharacter);
            }
            continue;
        }
        if (byte < state.lower || byte > state.upper) {
            // The broken sequence ends before this byte, which is then read again as the
            // possible start of the next one.
            state = SequenceState{};
            out.push_back(kReplacementCharacter);
            continue;
        }
        ++index;
        state.lower = 0x80;
        state.upper = 0xBF;
        state.code_point = (state.code_point << 6) | (byte & 0x3F);
        if (--state.bytes_needed == 0) {
            out.push_back(state.code_point);
            state = SequenceState{};
        }
    }
    if (state.bytes_needed != 0) {
        out.push_back(kReplacementCharacter);
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point) {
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

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (const char32_t c : code_points) {
        append_utf8(out, c);
    }
    return out;
}

bool is_ascii(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return is_ascii(c); });
}

}  // namespace quorvex::url
