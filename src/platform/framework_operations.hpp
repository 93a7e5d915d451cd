#pragma once

// The framework operations pages may call through the bridge besides the commands: their own
// window's controls, message boxes, opening an address in the system's handler or the download
// folder, questions about the operating system, and the AI page's key store, clipboard and
// save dialog. Like the commands,
// each is one row of a table, dispatched by the same dispatcher. They run on the main thread,
// where windows live, except the key store's, which wait for the desktop's Secret Service and so
// run on workers.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/kids_mode.hpp"
#include "core/key_store.hpp"
#include "core/tabs.hpp"
#include "platform/gtk_window_system.hpp"

namespace quorvex::platform {

// Asks the user where to save a file, over `parent`, offering `suggested_name`; nullopt when the
// user cancels.
using SaveChooser = std::function<std::optional<std::filesystem::path>(
    GtkWindow* parent, const std::string& suggested_name)>;

// The desktop's own save dialog.
std::optional<std::filesystem::path> choose_with_native_dialog(GtkWindow* parent,
                                                               const std::string& suggested_name);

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
    // Where the AI page's conversation export goes.
    SaveChooser choose_save_file = &choose_with_native_dialog;
};

std::vector<CommandRow> make_framework_table(FrameworkServices services);

// Addresses the browser hands to the system's handler: web, mail and phone addresses.
bool opens_externally(const std::string& uri);

// Whether `name` may be offered as the name of a file to save: a plain file name, no folder.
bool is_plain_file_name(const std::string& name);

// The longest text a page may put on the clipboard or save through the save dialog.
inline constexpr std::size_t kMaxPageTextBytes = 8 * 1024 * 1024;

}  // namespace quorvex::platform
