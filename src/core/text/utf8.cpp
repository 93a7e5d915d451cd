#include "core/text/utf8.hpp"

namespace quorvex::text {
namespace {

// The state of one multi-byte sequence being read: how many continuation bytes are still
// missing and which range the next one must fall in. The narrowed first range after some lead
// bytes is what rejects overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4)
// at the first byte that makes them so, without a separate check afterwards.
struct Sequence {
    char32_t code_point = 0;
    int bytes_missing = 0;
    unsigned char lowest_next = 0x80;
    unsigned char highest_next = 0xBF;
};

// Starts a sequence at a lead byte; nothing for a byte that can never start one.
std::optional<Sequence> start_sequence(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return Sequence{.code_point = lead & 0x1Fu, .bytes_missing = 1};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return Sequence{.code_point = lead & 0x0Fu,
                        .bytes_missing = 2,
                        .lowest_next = static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
                        .highest_next = static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return Sequence{.code_point = lead & 0x07u,
                        .bytes_missing = 3,
                        .lowest_next = static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
                        .highest_next = static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<char32_t> read_code_point(std::string_view bytes, std::size_t& index) {
    const auto lead = static_cast<unsigned char>(bytes[index++]);
    if (lead < 0x80) {
        return lead;
    }
    auto sequence = start_sequence(lead);
    if (!sequence) {
        return std::nullopt;
    }
    while (sequence->bytes_missing > 0) {
        if (index == bytes.size()) {
            return std::nullopt;
        }
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (byte < sequence->lowest_next || byte > sequence->highest_next) {
            return std::nullopt;
        }
        ++index;
        sequence->code_point = (sequence->code_point << 6) | (byte & 0x3Fu);
        sequence->lowest_next = 0x80;
        sequence->highest_next = 0xBF;
        --sequence->bytes_missing;
    }
    return sequence->code_point;
}

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t index = 0;
    while (index < bytes.size()) {
        out.push_back(read_code_point(bytes, index).value_or(kReplacementCharacter));
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        if (!read_code_point(bytes, index)) {
            return false;
        }
    }
    return true;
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

}  // namespace quorvex::text
