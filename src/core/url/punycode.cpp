#include "core/url/punycode.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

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

// Counts marked positions in a range, in logarithmic time (a Fenwick tree).
class PositionCounter {
  public:
    explicit PositionCounter(std::size_t size) : tree_(size + 1, 0) {}

    void mark(std::size_t position) {
        for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) {
            ++tree_[i];
        }
    }

    // Marked positions in [first, last).
    std::uint64_t count(std::size_t first, std::size_t last) const {
        return last > first ? prefix(last) - prefix(first) : 0;
    }

    // The position of the (k+1)-th unmarked slot, when every slot starts marked and marks are
    // taken away with unmark().
    std::size_t find_nth(std::uint64_t k) const {
        std::size_t position = 0;
        std::size_t step = 1;
        while (step * 2 < tree_.size()) {
            step *= 2;
        }
        for (; step > 0; step /= 2) {
            if (position + step < tree_.size() && tree_[position + step] <= k) {
                position += step;
                k -= tree_[position];
            }
        }
        return position;
    }

    void unmark(std::size_t position) {
        for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) {
            --tree_[i];
        }
    }

  private:
    std::uint64_t prefix(std::size_t end) const {
        std::uint64_t sum = 0;
        for (std::size_t i = end; i > 0; i -= i & (~i + 1)) {
            sum += tree_[i];
        }
        return sum;
    }

    std::vector<std::uint64_t> tree_;
};

// One decoded code point and the index it was inserted at, in a list as long as it was then.
struct Insertion {
    std::size_t index;
    char32_t code_point;
};

// Reads one generalized variable-length integer and adds it, weighted, to i.
bool read_variable_integer(std::string_view encoded, std::size_t& cursor, std::uint32_t bias,
                           std::uint64_t& i) {
    std::uint64_t weight = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
        if (cursor >= encoded.size()) {
            return false;
        }
        const auto digit = decode_digit(encoded[cursor++]);
        if (!digit) {
            return false;
        }
        i += *digit * weight;
        if (i > kMaxValue) {
            return false;
        }
        const std::uint32_t t = threshold(k, bias);
        if (*digit < t) {
            return true;
        }
        weight *= kBase - t;
        if (weight > kMaxValue) {
            return false;
        }
    }
}

// Places the insertions without shifting a string for each one: walking them backwards, each
// lands in the index-th slot still free, and the basic code points fill the slots left over.
std::u32string apply_insertions(std::u32string_view basic,
                                const std::vector<Insertion>& insertions) {
    const std::size_t length = basic.size() + insertions.size();
    PositionCounter free_slots(length);
    for (std::size_t slot = 0; slot < length; ++slot) {
        free_slots.mark(slot);
    }
    std::u32string out(length, U'\0');
    std::vector<bool> taken(length, false);
    for (auto it = insertions.rbegin(); it != insertions.rend(); ++it) {
        const std::size_t slot = free_slots.find_nth(it->index);
        out[slot] = it->code_point;
        taken[slot] = true;
        free_slots.unmark(slot);
    }
    std::size_t next_basic = 0;
    for (std::size_t slot = 0; slot < length; ++slot) {
        if (!taken[slot]) {
            out[slot] = basic[next_basic++];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view label) {
    std::string out;
    PositionCounter handled(label.size());
    std::vector<std::pair<char32_t, std::size_t>> pending;
    for (std::size_t position = 0; position < label.size(); ++position) {
        if (label[position] < kInitialN) {
            out.push_back(static_cast<char>(label[position]));
            handled.mark(position);
        } else {
            pending.emplace_back(label[position], position);
        }
    }
    const std::uint64_t basic_count = out.size();
    if (basic_count > 0) {
        out.push_back('-');
    }
    // Code points are emitted in increasing order, each occurrence by its distance in handled
    // positions from the one before. Counting those positions with the tree instead of walking
    // the label for every distinct code point keeps long labels from taking quadratic time.
    std::sort(pending.begin(), pending.end());
    std::uint64_t handled_count = basic_count;
    std::uint64_t n = kInitialN;
    std::uint64_t delta = 0;
    std::uint32_t bias = kInitialBias;
    for (std::size_t group = 0; group < pending.size();) {
        const char32_t value = pending[group].first;
        delta += (value - n) * (handled_count + 1);
        n = value;
        std::size_t end = group;
        std::size_t counted_from = 0;
        for (; end < pending.size() && pending[end].first == value; ++end) {
            const std::size_t position = pending[end].second;
            delta += handled.count(counted_from, position);
            if (delta > kMaxValue) {
                return std::nullopt;
            }
            append_variable_integer(out, static_cast<std::uint32_t>(delta), bias);
            bias = adapt_bias(static_cast<std::uint32_t>(delta),
                              static_cast<std::uint32_t>(handled_count + 1),
                              handled_count == basic_count);
            delta = 0;
            ++handled_count;
            counted_from = position + 1;
        }
        delta += handled.count(counted_from, label.size()) + 1;
        for (; group < end; ++group) {
            handled.mark(pending[group].second);
        }
        ++n;
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
    std::u32string basic;
    const std::size_t delimiter = encoded.rfind('-');
    std::size_t cursor = 0;
    // Everything before the last delimiter is copied as it is, but a delimiter in the very first
    // position starts no basic part and is read as a (bad) digit instead.
    if (delimiter != std::string_view::npos && delimiter > 0) {
        for (std::size_t i = 0; i < delimiter; ++i) {
            if (static_cast<unsigned char>(encoded[i]) >= 0x80) {
                return std::nullopt;
            }
            basic.push_back(static_cast<unsigned char>(encoded[i]));
        }
        cursor = delimiter + 1;
    }
    std::vector<Insertion> insertions;
    std::uint64_t n = kInitialN;
    std::uint64_t i = 0;
    std::uint32_t bias = kInitialBias;
    while (cursor < encoded.size()) {
        const std::uint64_t old_i = i;
        if (!read_variable_integer(encoded, cursor, bias, i)) {
            return std::nullopt;
        }
        const std::uint64_t length = basic.size() + insertions.size() + 1;
        bias = adapt_bias(static_cast<std::uint32_t>(i - old_i), static_cast<std::uint32_t>(length),
                          old_i == 0);
        n += i / length;
        i %= length;
        if (n > kMaxValue || !is_valid_scalar(static_cast<std::uint32_t>(n))) {
            return std::nullopt;
        }
        insertions.push_back({static_cast<std::size_t>(i), static_cast<char32_t>(n)});
        ++i;
    }
    return apply_insertions(basic, insertions);
}

}  // namespace quorvex::url
