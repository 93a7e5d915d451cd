#include "core/url/idna.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include <idn2.h>

#include "core/text/utf8.hpp"
#include "core/url/ascii.hpp"
#include "core/url/bidi_rule.hpp"
#include "core/url/punycode.hpp"

// libidn2 holds the Unicode tables this file needs (the UTS #46 mapping and NFC), but its lookup
// function also applies rules a URL host must not: IDNA2008's stricter repertoire (which rejects
// symbols such as U+2603), the hyphen rules, and the 63/255 DNS length limits. So libidn2 is used
// for the mapping step only, in a way that keeps those rules from firing, and the remaining UTS #46
// validity checks are made here on the mapped labels.

namespace quorvex::url {
namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr std::u32string_view kAcePrefix = U"xn--";

using Idn2Output = std::unique_ptr<std::uint8_t, decltype(&idn2_free)>;

enum class MapError {
    kInvalid,  // a disallowed code point, or a label that starts with a combining mark
    kTooLong,  // libidn2's own length limits were hit; smaller pieces may still map
};

// U+002E and the three other full stops that the mapping turns into it. Splitting on them before
// mapping gives the same labels as splitting after it.
bool is_label_separator(char32_t c) {
    return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

// The hyphen-minus and the two compatibility forms that map to it.
bool maps_to_hyphen(char32_t c) {
    return c == '-' || c == 0xFE63 || c == 0xFF0D;
}

bool is_joiner(char32_t c) {
    return c == kZeroWidthNonJoiner || c == kZeroWidthJoiner;
}

// Hangul medial vowels and final consonants compose with the syllable before them, so a mapping
// chunk must never start with one.
bool is_hangul_continuation(char32_t c) {
    return c >= 0x1160 && c <= 0x11FF;
}

// Code points that libidn2's transitional mapping would change or that trip its hyphen rules are
// swapped for stand-ins before mapping and swapped back afterwards. Transitional mode is used
// because it is the only mode in which libidn2 skips the IDNA2008 repertoire check; its one
// difference from nontransitional mapping is how it treats the four deviation characters, which
// therefore get stand-ins too.
class StandIns {
  public:
    explicit StandIns(std::u32string_view text) {
        // Hangul LVT syllables: valid, unchanged by NFC, never composed with anything, and not
        // produced by mapping any other code point.
        char32_t candidate = 0xD7A3;
        for (auto& pair : pairs_) {
            while (text.find(candidate) != std::u32string_view::npos ||
                   (candidate - 0xAC00) % 28 == 0) {
                --candidate;
            }
            pair.second = candidate--;
        }
    }

    char32_t hide(char32_t c) const {
        if (maps_to_hyphen(c)) {
            return pairs_[0].second;
        }
        for (const auto& [original, stand_in] : pairs_) {
            if (c == original) {
                return stand_in;
            }
        }
        return c;
    }

    char32_t restore(char32_t c) const {
        for (const auto& [original, stand_in] : pairs_) {
            if (c == stand_in) {
                return original;
            }
        }
        return c;
    }

  private:
    std::array<std::pair<char32_t, char32_t>, 5> pairs_{{
        {U'-', 0},
        {0x00DF, 0},  // sharp s
        {0x03C2, 0},  // final sigma
        {kZeroWidthNonJoiner, 0},
        {kZeroWidthJoiner, 0},
    }};
};

bool is_size_error(int rc) {
    return rc == IDN2_TOO_BIG_DOMAIN || rc == IDN2_TOO_BIG_LABEL || rc == IDN2_PUNYCODE_BIG_OUTPUT;
}

std::vector<std::u32string_view> split_labels(std::u32string_view text) {
    std::vector<std::u32string_view> labels;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find(U'.', start);
        if (dot == std::u32string_view::npos) {
            labels.push_back(text.substr(start));
            return labels;
        }
        labels.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool starts_with_ace_prefix(std::u32string_view label) {
    return label.starts_with(kAcePrefix);
}

// Turns libidn2's ASCII answer back into code points, undoing its Punycode step.
std::optional<std::u32string> decode_lookup_name(std::string_view name) {
    std::u32string out;
    const std::u32string wide = text::decode_utf8(name);
    bool first = true;
    for (const std::u32string_view label : split_labels(wide)) {
        if (!first) {
            out.push_back('.');
        }
        first = false;
        if (!starts_with_ace_prefix(label)) {
            out += label;
            continue;
        }
        const auto decoded = punycode_decode(text::encode_utf8(label.substr(kAcePrefix.size())));
        if (!decoded) {
            return std::nullopt;
        }
        out += *decoded;
    }
    return out;
}

// The UTS #46 mapping and NFC normalization of text, through libidn2.
std::expected<std::u32string, MapError> map_with_libidn2(std::u32string_view text) {
    // libidn2 reads NUL-terminated strings, and a NUL can never be part of a valid host.
    if (text.find(U'\0') != std::u32string_view::npos) {
        return std::unexpected(MapError::kInvalid);
    }
    const StandIns stand_ins(text);
    std::string hidden;
    for (const char32_t c : text) {
        text::append_utf8(hidden, stand_ins.hide(c));
    }
    std::uint8_t* raw = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(hidden.c_str()), &raw,
                                  IDN2_TRANSITIONAL);
    const Idn2Output output(raw, &idn2_free);
    if (rc != IDN2_OK) {
        return std::unexpected(is_size_error(rc) ? MapError::kTooLong : MapError::kInvalid);
    }
    auto mapped = decode_lookup_name(reinterpret_cast<const char*>(output.get()));
    if (!mapped) {
        return std::unexpected(MapError::kInvalid);
    }
    for (char32_t& c : *mapped) {
        c = stand_ins.restore(c);
    }
    return *mapped;
}

// Whether mapping may be split just before c without changing the result: c must map to
// something that starts with a character that composes with nothing before it.
bool is_chunk_boundary(char32_t c) {
    if (is_ascii(c)) {
        return true;
    }
    const auto alone = map_with_libidn2(std::u32string_view(&c, 1));
    return alone && !alone->empty() && !is_hangul_continuation(alone->front());
}

std::size_t next_chunk_end(std::u32string_view text, std::size_t start) {
    constexpr std::size_t kChunkLength = 8;
    for (std::size_t end = start + kChunkLength; end < text.size(); ++end) {
        if (is_chunk_boundary(text[end])) {
            return end;
        }
    }
    return text.size();
}

// Maps one piece of a domain. A piece too long for libidn2 is mapped in short chunks, cut only
// where no normalization can reach across the cut.
std::optional<std::u32string> map_piece(std::u32string_view piece) {
    if (is_ascii(piece)) {
        std::u32string lower(piece);
        for (char32_t& c : lower) {
            c = to_ascii_lower(c);
        }
        return lower;
    }
    auto whole = map_with_libidn2(piece);
    if (whole) {
        return *whole;
    }
    if (whole.error() != MapError::kTooLong) {
        return std::nullopt;
    }
    std::u32string out;
    for (std::size_t start = 0; start < piece.size();) {
        const std::size_t end = next_chunk_end(piece, start);
        const auto chunk = map_with_libidn2(piece.substr(start, end - start));
        if (!chunk) {
            return std::nullopt;
        }
        out += *chunk;
        start = end;
    }
    return out;
}

std::optional<std::u32string> map_domain(std::u32string_view domain) {
    std::u32string mapped;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i < domain.size() && !is_label_separator(domain[i])) {
            continue;
        }
        const auto piece = map_piece(domain.substr(start, i - start));
        if (!piece) {
            return std::nullopt;
        }
        mapped += *piece;
        if (i < domain.size()) {
            mapped.push_back('.');
        }
        start = i + 1;
    }
    return mapped;
}

// libidn2 errors raised before its joiner check has run; after one of these the probe below
// has learned nothing.
bool is_error_before_joiner_check(int rc) {
    return rc != IDN2_OK && rc != IDN2_CONTEXTJ && rc != IDN2_CONTEXTJ_NO_RULE &&
           rc != IDN2_CONTEXTO && rc != IDN2_CONTEXTO_NO_RULE && rc != IDN2_UNASSIGNED &&
           rc != IDN2_BIDI && rc != IDN2_PUNYCODE_BIG_OUTPUT && rc != IDN2_TOO_BIG_LABEL;
}

int nontransitional_lookup(std::u32string_view label) {
    const std::string utf8 = text::encode_utf8(label);
    return idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(utf8.c_str()), nullptr,
                          IDN2_NONTRANSITIONAL);
}

// Whether IDNA2008 (not UTS #46) forbids c, asked with a harmless digit in front so that a
// combining mark is not rejected for starting the label.
bool is_idna2008_disallowed(char32_t c) {
    const char32_t probe[] = {U'0', c};
    return nontransitional_lookup(std::u32string_view(probe, 2)) == IDN2_DISALLOWED;
}

// The CheckJoiners rule (RFC 5892 appendix A.1 and A.2): a zero width joiner or non-joiner is
// only allowed after a virama or between letters that join. libidn2 knows the virama and
// joining-type tables, but tests the IDNA2008 repertoire first; so the label is handed over with
// every code point that cannot matter to the joiner rule and might fail that test (ASCII, and
// symbols that UTS #46 allows but IDNA2008 does not) replaced by a digit, which neither joins
// nor is a virama.
bool passes_joiner_rule(std::u32string_view label) {
    if (std::none_of(label.begin(), label.end(), is_joiner)) {
        return true;
    }
    std::u32string probe(label);
    for (char32_t& c : probe) {
        if (is_ascii(c) || (!is_joiner(c) && is_idna2008_disallowed(c))) {
            c = U'0';
        }
    }
    const int rc = nontransitional_lookup(probe);
    return rc != IDN2_CONTEXTJ && rc != IDN2_CONTEXTJ_NO_RULE && !is_error_before_joiner_check(rc);
}

// The validity criteria for a label that arrived in Punycode form. A label produced by mapping
// meets most of them by construction; a decoded one must be shown to be a fixed point of the
// mapping, which covers normalization, disallowed code points and a leading combining mark.
bool is_valid_decoded_label(std::u32string_view label) {
    if (label.empty() || is_ascii(label) || starts_with_ace_prefix(label) ||
        label.find(U'.') != std::u32string_view::npos) {
        return false;
    }
    const auto remapped = map_piece(label);
    return remapped && *remapped == label;
}

struct Label {
    std::u32string unicode;  // the label as it reads, used for the checks
    std::string ascii;       // the label as it is written out
};

std::optional<Label> convert_label(std::u32string_view mapped) {
    if (starts_with_ace_prefix(mapped)) {
        if (!is_ascii(mapped)) {
            return std::nullopt;
        }
        auto decoded = punycode_decode(text::encode_utf8(mapped.substr(kAcePrefix.size())));
        if (!decoded || !is_valid_decoded_label(*decoded)) {
            return std::nullopt;
        }
        return Label{std::move(*decoded), text::encode_utf8(mapped)};
    }
    if (is_ascii(mapped)) {
        return Label{std::u32string(mapped), text::encode_utf8(mapped)};
    }
    const auto encoded = punycode_encode(mapped);
    if (!encoded) {
        return std::nullopt;
    }
    return Label{std::u32string(mapped), "xn--" + *encoded};
}

// The bidi rule applies to every non-ASCII label of a domain that has a right-to-left label.
// ASCII labels are left out so that a domain such as "1.<Arabic>" stays valid, as the URL
// conformance data expects.
bool passes_bidi_rule(const std::vector<Label>& labels) {
    const bool is_bidi_domain = std::any_of(labels.begin(), labels.end(), [](const Label& label) {
        return unicode::has_right_to_left(label.unicode);
    });
    if (!is_bidi_domain) {
        return true;
    }
    return std::all_of(labels.begin(), labels.end(), [](const Label& label) {
        return is_ascii(label.unicode) || unicode::satisfies_bidi_rule(label.unicode);
    });
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::u32string_view domain) {
    const auto mapped = map_domain(domain);
    if (!mapped) {
        return std::nullopt;
    }
    std::vector<Label> labels;
    for (const std::u32string_view text : split_labels(*mapped)) {
        auto label = convert_label(text);
        if (!label || !passes_joiner_rule(label->unicode)) {
            return std::nullopt;
        }
        labels.push_back(std::move(*label));
    }
    if (!passes_bidi_rule(labels)) {
        return std::nullopt;
    }
    std::string out;
    for (const Label& label : labels) {
        if (&label != &labels.front()) {
            out.push_back('.');
        }
        out += label.ascii;
    }
    return out;
}

}  // namespace quorvex::url
