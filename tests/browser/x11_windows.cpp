/*
 * Finds another process's top-level window on the X display that GDK already has open and reads
 * how the window manager would see it. find_window_identity lists the root window's direct
 * children and reads each one's _NET_WM_PID and _NET_WM_NAME through read_property. The first
 * child whose PID and title both match is passed to identity_of, which adds WM_CLASS and the size
 * of the icon data.
 */
#include "x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <vector>

namespace quorvex::test {
namespace {

// One property of a window as the X server holds it: its items, each widened to a long as
// Xlib hands 32-bit items over, or its bytes for 8-bit items.
struct Property {
    int format = 0;
    std::vector<unsigned char> bytes;
    std::vector<unsigned long> items;
};

// Reads the property without deleting it. When the call fails or returns no data, both vectors
// stay empty, so callers can simply test their sizes.
Property read_property(Display* display, Window window, const char* name, Atom type) {
    Property property;
    Atom actual_type = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Long enough for every icon size a toolkit hands over at once.
    constexpr long kMaxItems = 1L << 22;
    // The length is counted in 32-bit units, so 1 << 22 allows up to 16 MiB of property data.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, kMaxItems, False,
                           type, &actual_type, &property.format, &count, &remaining,
                           &data) != Success ||
        data == nullptr) {
        return property;
    }
    // Any other format, such as 16-bit, leaves both vectors empty.
    if (property.format == 8) {
        property.bytes.assign(data, data + count);
    } else if (property.format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        property.items.assign(items, items + count);
    }
    XFree(data);
    return property;
}

std::optional<WindowIdentity> identity_of(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return std::nullopt;
    }
    WindowIdentity identity;
    identity.instance = hint.res_name != nullptr ? hint.res_name : "";
    identity.class_name = hint.res_class != nullptr ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    // Only the number of icon items is kept, not the icon data itself.
    identity.icon_items = read_property(display, window, "_NET_WM_ICON", XA_CARDINAL).items.size();
    return identity;
}

}  // namespace

std::optional<WindowIdentity> find_window_identity(pid_t pid, const std::string& title) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<WindowIdentity> found;
    // If identity_of returns nothing for a match, found stays empty and the search goes on to
    // later children.
    for (unsigned int i = 0; i < count && !found; ++i) {
        const auto owner = read_property(display, children[i], "_NET_WM_PID", XA_CARDINAL).items;
        const auto name = read_property(display, children[i], "_NET_WM_NAME", utf8).bytes;
        // The PID must be the property's single item, and the title must match byte for byte.
        if (owner.size() == 1 && owner[0] == static_cast<unsigned long>(pid) &&
            std::string(name.begin(), name.end()) == title) {
            found = identity_of(display, children[i]);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

}  // namespace quorvex::test
