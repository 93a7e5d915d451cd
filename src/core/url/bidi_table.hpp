#pragma once

#include <span>

namespace quorvex::url::unicode {

// The Bidi_Class values that the right-to-left label rule tells apart. Classes that the rule
// never allows in a label (paragraph and segment separators, white space, explicit embeddings
// and isolates) share kOther.
enum class BidiClass {
    kLeftToRight,
    kRightToLeft,
    kArabicLetter,
    kArabicNumber,
    kEuropeanNumber,
    kEuropeanSeparator,
    kCommonSeparator,
    kEuropeanTerminator,
    kOtherNeutral,
    kBoundaryNeutral,
    kNonspacingMark,
    kOther,
};

struct BidiRange {
    char32_t first;
    char32_t last;
    BidiClass bidi_class;
};

// Sorted, non-overlapping ranges of every code point whose class is not kLeftToRight.
std::span<const BidiRange> bidi_ranges();

}  // namespace quorvex::url::unicode
