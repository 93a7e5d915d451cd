#include "core/url/punycode.hpp"

#include <cstdint>
#include <limits>

namespace quorvex::url {
namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;
constexpr std::uint32_t kMaxValue = std::numeric_limits<std::uint32_t>::max();

std::uint32_t adapt_bias(std::uint32_t delta, std::uint32_t points, bool first_time) {
    delta = first_time ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// The threshold for digit position k: how small a digit must be to end the number.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) {
        return kTMin;
    }
    if (k >= bias + kTMax) {
        return kTMax;
    }
    return k - bias;
}

char encode_digit(std::uint32_t digit) {
    return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

std::optional<std::uint32_t> decode_digit(char c) {
    if (c >= 'a' && c <= 'z') {
        return c - 'a';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 26;
    }
    return std::nullopt;
}

// Writes delta as a generalized variable-length integer.
void append_variable_integer(std::string& out, std::uint32_t delta, std::uint32_t bias) {
    std::uint32_t q = delta;
    for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) {
            break;
        }
        out.push_back(encode_digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
    }
    out.push_back(encode_digit(q));
}

bool is_valid_scalar(std::uint32_t value) {
    return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view label) {
    std::string out;
    for (const char32_t c : label) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        }
    }
    const auto basic_count = static_cast<std::uint64_t>(out.size());
    if (basic_count > 0) {
        out.push_back('-');
    }
    std::uint64_t handled = basic_count;
    std::uint64_t n = kInitialN;
    std::uint64_t delta = 0;
    std::uint32_t bias = kInitialBias;
    while (handled < label.size()) {
        std::uint64_t next = kMaxValue;
        for (const char32_t c : label) {
            if (c >= n && c < next) {
                next = c;
            }
        }
        delta += (next - n) * (handled + 1);
        if (delta > kMaxValue) {
            return std::nullopt;
        }
        n = next;
        for (const char32_t c : label) {
            if (c < n && ++delta > kMaxValue) {
                return std::nullopt;
            }
            if (c != n) {
                continue;
            }
            append_variable_integer(out, static_cast<std::uint32_t>(delta), bias);
            bias = adapt_bias(static_cast<std::uint32_t>(delta),
                              static_cast<std::uint32_t>(handled + 1), handled == basic_count);
            delta = 0;
            ++handled;
        }
        if (delta > kMaxValue) {
            return std::nullopt;
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
    std::u32string out;
    const std::size_t delimiter = encoded.rfind('-');
    std::size_t cursor = 0;
    // Everything before the last delimiter is copied as it is, but a delimiter in the very first
    // position starts no basic part and is read as a (bad) digit instead.
    if (delimiter != std::string_view::npos && delimiter > 0) {
        for (std::size_t i = 0; i < delimiter; ++i) {
            if (static_cast<unsigned char>(encoded[i]) >= 0x80) {
                return std::nullopt;
            }
            out.push_back(static_cast<unsigned char>(encoded[i]));
        }
        cursor = delimiter + 1;
    }
    std::uint64_t n = kInitialN;
    std::uint64_t i = 0;
    std::uint32_t bias = kInitialBias;
    while (cursor < encoded.size()) {
        const std::uint64_t old_i = i;
        std::uint64_t weight = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (cursor >= encoded.size()) {
                return std::nullopt;
            }
            const auto digit = decode_digit(encoded[cursor++]);
            if (!digit) {
                return std::nullopt;
            }
            i += *digit * weight;
            if (i > kMaxValue) {
                return std::nullopt;
            }
            const std::uint32_t t = threshold(k, bias);
            if (*digit < t) {
                break;
            }
            weight *= kBase - t;
            if (weight > kMaxValue) {
                return std::nullopt;
            }
        }
        const std::uint64_t length = out.size() + 1;
        bias = adapt_bias(static_cast<std::uint32_t>(i - old_i), static_cast<std::uint32_t>(length),
                          old_i == 0);
        n += i / length;
        i %= length;
        if (n > kMaxValue || n < kInitialN || !is_valid_scalar(static_cast<std::uint32_t>(n))) {
            return std::nullopt;
        }
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

}  // namespace quorvex::url
