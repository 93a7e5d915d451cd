#pragma once

// What the fuzz targets share: a check that stops the run with a message when a property that
// must hold for every input does not. libFuzzer treats the abort as a finding and saves the input
// that caused it.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvex::fuzz {

inline void require(bool holds, std::string_view property) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()),
                     property.data());
        std::abort();
    }
}

}  // namespace quorvex::fuzz
