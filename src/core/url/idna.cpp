#include "core/url/idna.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/uidna.h>

#include "core/text/utf8.hpp"
#include "core/url/punycode.hpp"

// ICU's UTS #46 implementation does the mapping, normalization, Punycode and the bidi and joiner
// checks. What a URL host needs on top is the choice of options and of which reported errors
// count, plus one check that ICU's revision of UTS #46 predates.

namespace quorvex::url {
namespace {

constexpr std::string_view kAcePrefix = "xn--";

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaHandle = std::unique_ptr<UIDNA, IdnaCloser>;

// A URL host runs UTS #46 with CheckHyphens and VerifyDnsLength off and UseSTD3ASCIIRules off.
// ICU has no switch for the first two, so it reports the errors they would find, and those
// errors are ignored here: the hyphen rules and the length limits, empty labels included.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The converter is immutable once opened and ICU allows concurrent use, so one is shared.
const UIDNA* url_host_idna() {
    static const IdnaHandle idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        IdnaHandle handle(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                              UIDNA_NONTRANSITIONAL_TO_ASCII |
                                              UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                          &status));
        return U_SUCCESS(status) ? std::move(handle) : IdnaHandle();
    }();
    return idna.get();
}

struct Conversion {
    std::string ascii;
    std::uint32_t errors = 0;  // the UIDNA_ERROR_* bits that count for a URL host
};

std::vector<std::string_view> split_labels(std::string_view name) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = name.find('.', start);
        labels.push_back(name.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return labels;
        }
        start = end + 1;
    }
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

using IdnaFunction = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                                 UErrorCode*);

struct IcuAnswer {
    UErrorCode status = U_ZERO_ERROR;
    std::string text;
    std::uint32_t errors = 0;  // the UIDNA_ERROR_* bits that count for a URL host
};

// Calls one of ICU's whole-name conversions. Mapping and Punycode rarely more than double the
// UTF-8 length; if they do, ICU says how much room it needs and the call is made once more.
IcuAnswer call_icu(IdnaFunction convert, const UIDNA* idna, const std::string& input) {
    IcuAnswer answer;
    answer.text.assign(input.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        answer.status = U_ZERO_ERROR;
        const int32_t length =
            convert(idna, input.data(), static_cast<int32_t>(input.size()), answer.text.data(),
                    static_cast<int32_t>(answer.text.size()), &info, &answer.status);
        if (answer.status == U_BUFFER_OVERFLOW_ERROR) {
            answer.text.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_SUCCESS(answer.status)) {
            answer.text.resize(static_cast<std::size_t>(length));
            answer.errors = info.errors & ~kIgnoredErrors;
        }
        return answer;
    }
    return answer;
}

// ICU's Punycode encoder refuses labels of more than 1,000 code points, a limit a URL host does
// not have. For names with such a label, ICU does the mapping and the checks through ToUnicode,
// which makes the same checks but stops short of Punycode, and the labels are encoded here.
std::optional<Conversion> name_to_unicode_then_punycode(const UIDNA* idna,
                                                        const std::string& input) {
    const IcuAnswer answer = call_icu(uidna_nameToUnicodeUTF8, idna, input);
    if (U_FAILURE(answer.status)) {
        return std::nullopt;
    }
    Conversion conversion{std::string(), answer.errors};
    for (const std::string_view label : split_labels(answer.text)) {
        if (is_ascii(label)) {
            conversion.ascii += label;
        } else {
            const auto encoded = punycode_encode(text::decode_utf8(label));
            if (!encoded) {
                return std::nullopt;
            }
            conversion.ascii += kAcePrefix;
            conversion.ascii += *encoded;
        }
        conversion.ascii.push_back('.');
    }
    conversion.ascii.pop_back();  // the separator after the last label
    return conversion;
}

// Runs ICU's conversion over a whole name. The result is nullopt only when the name could not be
// converted at all; validity errors are returned alongside the converted text.
std::optional<Conversion> name_to_ascii(const UIDNA* idna, const std::string& input) {
    IcuAnswer answer = call_icu(uidna_nameToASCII_UTF8, idna, input);
    if (answer.status == U_INPUT_TOO_LONG_ERROR) {
        return name_to_unicode_then_punycode(idna, input);
    }
    if (U_FAILURE(answer.status)) {
        return std::nullopt;
    }
    return Conversion{std::move(answer.text), answer.errors};
}

// UTS #46 (since Unicode 15.1) rejects an "xn--" label whose Punycode decodes to ASCII only,
// since such a label could be written without the prefix; ICU 72 predates that rule.
bool has_all_ascii_ace_label(std::string_view ascii) {
    for (const std::string_view label : split_labels(ascii)) {
        if (!label.starts_with(kAcePrefix)) {
            continue;
        }
        const auto decoded = punycode_decode(label.substr(kAcePrefix.size()));
        if (!decoded ||
            std::all_of(decoded->begin(), decoded->end(), [](char32_t c) { return c < 0x80; })) {
            return true;
        }
    }
    return false;
}

// ICU applies the bidi rule to every label of a name that has a right-to-left label, ASCII
// labels included, so "1.<Arabic>" fails because "1" does not start with a letter. The URL host
// conformance data expects such names to be valid: the rule binds the non-ASCII labels only.
// Every non-ASCII label comes out of the conversion as an "xn--" label, so when the only error
// is a bidi one, the "xn--" labels are checked again on their own. ASCII labels hold no
// right-to-left code point, so leaving them out does not change whether the name is a bidi one.
bool passes_bidi_rule_without_ascii_labels(const UIDNA* idna, std::string_view ascii) {
    std::string non_ascii_labels;
    for (const std::string_view label : split_labels(ascii)) {
        if (label.starts_with(kAcePrefix)) {
            if (!non_ascii_labels.empty()) {
                non_ascii_labels.push_back('.');
            }
            non_ascii_labels += label;
        }
    }
    const auto recheck = name_to_ascii(idna, non_ascii_labels);
    return recheck && recheck->errors == 0;
}

bool is_valid_result(const UIDNA* idna, const Conversion& conversion) {
    if (conversion.errors == UIDNA_ERROR_BIDI) {
        if (!passes_bidi_rule_without_ascii_labels(idna, conversion.ascii)) {
            return false;
        }
    } else if (conversion.errors != 0) {
        return false;
    }
    return !has_all_ascii_ace_label(conversion.ascii);
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::u32string_view domain) {
    const UIDNA* idna = url_host_idna();
    if (idna == nullptr) {
        return std::nullopt;
    }
    auto result = name_to_ascii(idna, text::encode_utf8(domain));
    if (!result || !is_valid_result(idna, *result)) {
        return std::nullopt;
    }
    return std::move(result->ascii);
}

}  // namespace quorvex::url
