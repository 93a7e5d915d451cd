#include <algorithm>

#include "core/window_system.hpp"

namespace quorvex {

Rect main_window_bounds(const std::optional<MainWindowReading>& reading) {
    if (!reading) {
        return Rect{100, 100, 1400, 900};
    }
    const auto [x, y] = reading->position.value_or(std::pair{100.0, 100.0});
    const auto [width, height] = reading->size.value_or(std::pair{1400.0, 900.0});
    double scale = reading->scale_factor.value_or(1.0);
    // A scale factor that is not a positive number would give nonsense or infinite bounds.
    if (!(scale > 0)) {
        scale = 1.0;
    }
    return Rect{x / scale, y / scale, width / scale, height / scale};
}

Rect tab_rect(const Rect& main_bounds) {
    return Rect{main_bounds.x, main_bounds.y + kShellBandHeight, main_bounds.width,
                std::max(main_bounds.height - kShellBandHeight, kMinimumTabHeight)};
}

}  // namespace quorvex
