#pragma once

// What the host needs from the windowing platform, seen from the core. The platform layer
// implements it on top of GTK; tests implement it with a recording fake. Every member may be
// called from any thread. Only create_tab_window waits for the main thread; everything else is
// handed over and forgotten, and operations on a label that has no window do nothing.

#include <expected>
#include <optional>
#include <string>

namespace quorvex {

// Logical pixels in screen coordinates.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;
};

// The main window's position and inner size in physical pixels and its scale factor, as last
// seen by the platform. A query that failed is left empty.
struct MainWindowReading {
    std::optional<std::pair<double, double>> position;
    std::optional<std::pair<double, double>> size;
    std::optional<double> scale_factor;
};

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // Creates a frameless top-level tab window labelled `label` that loads `location` (a page
    // path relative to the page origin, or an absolute URL). Fails with the platform's error text.
    virtual std::expected<void, std::string> create_tab_window(const std::string& label,
                                                               const std::string& location,
                                                               Rect rect, bool visible) = 0;
    virtual void destroy_window(const std::string& label) = 0;
    virtual void show_window_at(const std::string& label, Rect rect) = 0;
    virtual void hide_window(const std::string& label) = 0;
    // Moves and resizes without changing visibility.
    virtual void fit_window(const std::string& label, Rect rect) = 0;
    virtual void run_script(const std::string& label, std::string script) = 0;
    // Loads the window's page again, as the page's own window.location.reload() does. A window
    // whose page process ended shows a page saying so instead of its own, and that page cannot
    // reload what it stands in for; its own address is loaded again instead.
    virtual void reload_page(const std::string& label) = 0;
    // Empty when no main window exists. Never waits for the main thread.
    virtual std::optional<MainWindowReading> main_window_reading() const = 0;
};

// The height of the shell band at the top of the main window.
inline constexpr double kShellBandHeight = 84;
inline constexpr double kMinimumTabHeight = 100;

Rect main_window_bounds(const std::optional<MainWindowReading>& reading);
Rect tab_rect(const Rect& main_bounds);

}  // namespace quorvex
