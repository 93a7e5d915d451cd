/*
 * Checks one domain label against the bidi rule, using classes looked up in the sorted range
 * table. satisfies_bidi_rule picks the right-to-left or the left-to-right conditions by the class
 * of the first code point. Each set of conditions checks that every class in the label is allowed,
 * and that the label ends, trailing nonspacing marks ignored, on an allowed class.
 */
#include "core/url/bidi_rule.hpp"

#include <algorithm>

namespace quorvex::url::unicode {
namespace {

using enum BidiClass;

// The classes a label starting with R or AL may hold anywhere; L is not among them.
bool allowed_in_right_to_left_label(BidiClass c) {
    switch (c) {
        case kRightToLeft:
        case kArabicLetter:
        case kArabicNumber:
        case kEuropeanNumber:
        case kEuropeanSeparator:
        case kCommonSeparator:
        case kEuropeanTerminator:
        case kOtherNeutral:
        case kBoundaryNeutral:
        case kNonspacingMark:
            return true;
        default:
            return false;
    }
}

// The same as the right-to-left set, with L in place of R, AL and AN.
bool allowed_in_left_to_right_label(BidiClass c) {
    switch (c) {
        case kLeftToRight:
        case kEuropeanNumber:
        case kEuropeanSeparator:
        case kCommonSeparator:
        case kEuropeanTerminator:
        case kOtherNeutral:
        case kBoundaryNeutral:
        case kNonspacingMark:
            return true;
        default:
            return false;
    }
}

// The class of the last code point that is not a nonspacing mark; marks at the end are
// ignored because they attach to the letter before them.
BidiClass last_class_before_marks(std::u32string_view label) {
    for (auto it = label.rbegin(); it != label.rend(); ++it) {
        const BidiClass c = bidi_class_of(*it);
        if (c != kNonspacingMark) {
            return c;
        }
    }
    // A label of marks only ends on kNonspacingMark, which neither ending check accepts.
    return kNonspacingMark;
}

bool satisfies_right_to_left_conditions(std::u32string_view label) {
    bool has_european_number = false;
    bool has_arabic_number = false;
    for (const char32_t code_point : label) {
        const BidiClass c = bidi_class_of(code_point);
        if (!allowed_in_right_to_left_label(c)) {
            return false;
        }
        has_european_number = has_european_number || c == kEuropeanNumber;
        has_arabic_number = has_arabic_number || c == kArabicNumber;
    }
    const BidiClass last = last_class_before_marks(label);
    const bool ends_well = last == kRightToLeft || last == kArabicLetter ||
                           last == kEuropeanNumber || last == kArabicNumber;
    // European digits and Arabic-Indic digits may not both appear in one right-to-left label.
    return ends_well && !(has_european_number && has_arabic_number);
}

bool satisfies_left_to_right_conditions(std::u32string_view label) {
    const bool all_allowed = std::all_of(label.begin(), label.end(), [](char32_t code_point) {
        return allowed_in_left_to_right_label(bidi_class_of(code_point));
    });
    const BidiClass last = last_class_before_marks(label);
    return all_allowed && (last == kLeftToRight || last == kEuropeanNumber);
}

}  // namespace

// upper_bound finds the first range that starts above c, so only the range before it can hold c. A
// code point outside every range is L, because the table lists only the other classes.
BidiClass bidi_class_of(char32_t c) {
    const auto ranges = bidi_ranges();
    const auto it = std::upper_bound(
        ranges.begin(), ranges.end(), c,
        [](char32_t value, const BidiRange& range) { return value < range.first; });
    if (it == ranges.begin()) {
        return kLeftToRight;
    }
    const BidiRange& candidate = *(it - 1);
    return c <= candidate.last ? candidate.bidi_class : kLeftToRight;
}

bool has_right_to_left(std::u32string_view label) {
    return std::any_of(label.begin(), label.end(), [](char32_t code_point) {
        const BidiClass c = bidi_class_of(code_point);
        return c == kRightToLeft || c == kArabicLetter || c == kArabicNumber;
    });
}

bool satisfies_bidi_rule(std::u32string_view label) {
    if (label.empty()) {
        return true;
    }
    const BidiClass first = bidi_class_of(label.front());
    if (first == kRightToLeft || first == kArabicLetter) {
        return satisfies_right_to_left_conditions(label);
    }
    if (first == kLeftToRight) {
        return satisfies_left_to_right_conditions(label);
    }
    // A label that starts with a digit, a neutral or a mark fails, since only L, R and AL may
    // begin one.
    return false;
}

}  // namespace quorvex::url::unicode
