#pragma once

// The framework operations pages may call through the bridge besides the commands: their own
// window's controls, message boxes, opening an address in the system's handler or the download
// folder, questions about the operating system, and the AI page's key store. Like the commands,
// each is one row of a table, dispatched by the same dispatcher. They run on the main thread,
// where windows live, except the key store's, which wait for the desktop's Secret Service and so
// run on workers.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/kids_mode.hpp"
#include "core/key_store.hpp"
#include "core/tabs.hpp"
#include "platform/gtk_window_system.hpp"

namespace quorvex::platform {

struct FrameworkServices {
    GtkWindowSystem& windows;
    TabManager& tabs;
    // Opens an address in the system's default handler.
    std::function<void(const std::string& uri)> open_external;
    // Where downloads are saved.
    std::filesystem::path download_folder;
    kids::KidsMode& kids;
    // The AI page's API keys.
    KeyStore& keys;
};

std::vector<CommandRow> make_framework_table(FrameworkServices services);

// Addresses the browser hands to the system's handler: web, mail and phone addresses.
bool opens_externally(const std::string& uri);

}  // namespace quorvex::platform
