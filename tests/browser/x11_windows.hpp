#pragma once

// Reads what the X server holds about the windows of another process, as a desktop would see
// them. Kept apart from the other test code because the X11 headers define macros (Status, None)
// that clash with ordinary names.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace quorvex::test {

struct WindowIdentity {
    // The two halves of WM_CLASS: the instance name and the class name.
    std::string instance;
    std::string class_name;
    // How many 32-bit items _NET_WM_ICON holds; zero when the window has no icon image.
    std::size_t icon_items = 0;
};

// The identity of the top-level window that process `pid` shows with the UTF-8 title `title`, on
// the display this process has open; nothing when there is no such window.
std::optional<WindowIdentity> find_window_identity(pid_t pid, const std::string& title);

}  // namespace quorvex::test
