#include "platform/framework_operations.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/args.hpp"
#include "core/system_info.hpp"
#include "core/try.hpp"

namespace quorvex::platform {
namespace {

constexpr std::string_view kNull = "null";

CommandResult text_answer(const std::string& value) {
    return to_json_text(nlohmann::json(value));
}

std::string os_version() {
    g_autofree char* version = g_get_os_info(G_OS_INFO_KEY_VERSION_ID);
    return version != nullptr ? version : "";
}

// The user's language as a BCP 47 tag ("de-AT"), from the first of GLib's language names.
std::string locale_tag() {
    const char* const* names = g_get_language_names();
    if (names == nullptr || names[0] == nullptr || g_strcmp0(names[0], "C") == 0) {
        return "en-US";
    }
    std::string tag(names[0]);
    tag = tag.substr(0, tag.find_first_of(".@"));
    std::ranges::replace(tag, '_', '-');
    return tag;
}

// A row that answers a fixed text about the operating system.
CommandRow os_row(std::string_view name, std::function<std::string()> value) {
    return CommandRow(
        name, Runs::kCallingThread,
        [value = std::move(value)](const nlohmann::json&) { return text_answer(value()); });
}

// A row that acts on the calling page's own window.
CommandRow window_row(GtkWindowSystem& windows, std::string_view name,
                      std::function<CommandResult(GtkWindow*, const Caller&)> act) {
    return CommandRow(name, Runs::kCallingThread,
                      [&windows, act = std::move(act)](const nlohmann::json&,
                                                       const Caller& caller) -> CommandResult {
                          GtkWindow* own = windows.window(caller.label);
                          if (own == nullptr) {
                              return std::unexpected("window " + caller.label + " not found");
                          }
                          return act(own, caller);
                      });
}

CommandResult done(void (*act)(GtkWindow*), GtkWindow* window) {
    act(window);
    return std::string(kNull);
}

std::expected<void, std::string> check_page_text(std::string_view operation,
                                                 const std::string& text) {
    if (text.size() > kMaxPageTextBytes) {
        return std::unexpected(std::string(operation) + ": the text is longer than " +
                               std::to_string(kMaxPageTextBytes) + " bytes");
    }
    return {};
}

// The whole file is replaced at once, so a failed write never leaves half an export behind.
std::expected<void, std::string> write_text_file(const std::filesystem::path& path,
                                                 const std::string& text) {
    GError* error = nullptr;
    if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
        std::string reason = error != nullptr ? error->message : "unknown failure";
        g_clear_error(&error);
        return std::unexpected("the file could not be written: " + reason);
    }
    return {};
}

bool names_json_file(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".json";
}

// The AI page copies an answer's own text; other pages keep to the engine's clipboard.
CommandRow clipboard_row() {
    return {"clipboard.writeText", Runs::kCallingThread,
            [](const nlohmann::json& args) -> CommandResult {
                const auto text = QUORVEX_TRY(ArgReader("clipboard.writeText", args).text("text"));
                QUORVEX_TRY(check_page_text("clipboard.writeText", text));
                gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                                       static_cast<gint>(text.size()));
                return std::string(kNull);
            },
            Callers::kAiPage};
}

// The AI page's export: the page hands over its conversation both as Markdown and as JSON, the
// user picks the file in the host's own dialog, and the name chosen decides which of the two is
// written. Nothing is written unless the user chose a file; the answer is the chosen file's name,
// or null when the dialog was cancelled.
CommandRow save_dialog_row(GtkWindowSystem& windows, SaveChooser choose) {
    return {
        "dialog.save", Runs::kCallingThread,
        [&windows, choose = std::move(choose)](const nlohmann::json& args,
                                               const Caller& caller) -> CommandResult {
            const ArgReader reader("dialog.save", args);
            const auto name = QUORVEX_TRY(reader.text("name"));
            const auto markdown = QUORVEX_TRY(reader.text("markdown"));
            const auto json_text = QUORVEX_TRY(reader.text("json"));
            if (!is_plain_file_name(name)) {
                return std::unexpected(
                    std::string("dialog.save: the name must be a plain file name"));
            }
            QUORVEX_TRY(check_page_text("dialog.save", markdown));
            QUORVEX_TRY(check_page_text("dialog.save", json_text));
            const auto chosen = choose(windows.window(caller.label), name);
            if (!chosen) {
                return std::string(kNull);
            }
            QUORVEX_TRY(write_text_file(*chosen, names_json_file(*chosen) ? json_text : markdown));
            return text_answer(chosen->filename().string());
        },
        Callers::kAiPage};
}

CommandResult null_or_error(const Status& status) {
    QUORVEX_TRY(status);
    return std::string(kNull);
}

// The operations of kids mode. Only the shell page may turn it on or off; any page may ask
// whether it is on, so that the games hub can show its own kids-mode look. Entering and leaving
// hash a PIN on purpose slowly, so they run on a worker and leave the interface responsive.
std::vector<CommandRow> kids_rows(kids::KidsMode& kids) {
    using enum Runs;
    return {
        {"kids.status", kCallingThread,
         [&kids](const nlohmann::json&) -> CommandResult {
             return to_json_text(kids::status_json(kids.status()));
         }},
        {"kids.enter", kWorker,
         [&kids](const nlohmann::json& args) -> CommandResult {
             const ArgReader reader("kids.enter", args);
             const auto pin = QUORVEX_TRY(reader.text("pin"));
             const auto again = QUORVEX_TRY(reader.text("pinAgain"));
             const auto start = QUORVEX_TRY(reader.optional_bool("startNextTime"));
             return null_or_error(kids.enter(pin, again, start.value_or(false)));
         },
         Callers::kShellWindow},
        {"kids.gateQuestion", kCallingThread,
         [&kids](const nlohmann::json&) -> CommandResult {
             const kids::GateQuestion question = kids.ask_gate();
             return to_json_text(nlohmann::json{{"a", question.a}, {"b", question.b}});
         },
         Callers::kShellWindow},
        {"kids.answerGate", kCallingThread,
         [&kids](const nlohmann::json& args) -> CommandResult {
             const auto answer = QUORVEX_TRY(ArgReader("kids.answerGate", args).text("answer"));
             int value = 0;
             const auto [end, error] =
                 std::from_chars(answer.data(), answer.data() + answer.size(), value);
             if (error != std::errc() || end != answer.data() + answer.size()) {
                 // A text that is no number is a wrong answer too, and costs the question.
                 value = -1;
             }
             return null_or_error(kids.answer_gate(value));
         },
         Callers::kShellWindow},
        {"kids.exit", kWorker,
         [&kids](const nlohmann::json& args) -> CommandResult {
             const ArgReader reader("kids.exit", args);
             const auto pin = QUORVEX_TRY(reader.text("pin"));
             const auto again = QUORVEX_TRY(reader.optional_text("pinAgain"));
             const auto start = QUORVEX_TRY(reader.optional_bool("startNextTime"));
             return null_or_error(kids.exit(
                 pin, again ? std::optional<std::string_view>(*again) : std::nullopt, start));
         },
         Callers::kShellWindow},
    };
}

}  // namespace

bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

std::optional<std::filesystem::path> choose_with_native_dialog(GtkWindow* parent,
                                                               const std::string& suggested_name) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Export conversation", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        g_autofree char* file = gtk_file_chooser_get_filename(chooser);
        if (file != nullptr) {
            chosen = std::filesystem::path(file);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

bool opens_externally(const std::string& uri) {
    for (const std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
        if (uri.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::vector<CommandRow> make_framework_table(FrameworkServices services) {
    GtkWindowSystem& windows = services.windows;
    TabManager& tabs = services.tabs;
    auto open_external = services.open_external;
    using enum Runs;
    std::vector<CommandRow> rows = {
        os_row("os.platform", [] { return std::string(build_target_platform()); }),
        os_row("os.arch", [] { return std::string(build_target_arch()); }),
        os_row("os.type", [] { return std::string(build_target_platform()); }),
        os_row("os.family", [] { return std::string("unix"); }),
        os_row("os.version", &os_version),
        os_row("os.locale", &locale_tag),
        os_row("os.exeExtension", [] { return std::string(); }),
        {"dialog.message", kCallingThread,
         [&windows](const nlohmann::json& args, const Caller& caller) -> CommandResult {
             const auto text = QUORVEX_TRY(ArgReader("dialog.message", args).optional_text("text"));
             windows.show_message_box(caller.label, text.value_or(""));
             return std::string(kNull);
         }},
        {"shell.open", kCallingThread,
         [open_external](const nlohmann::json& args) -> CommandResult {
             const auto uri = QUORVEX_TRY(ArgReader("shell.open", args).optional_text("url"));
             if (!uri || !opens_externally(*uri)) {
                 return std::unexpected(
                     std::string("shell.open only opens web, mail and phone addresses"));
             }
             if (open_external) {
                 open_external(*uri);
             }
             return std::string(kNull);
         }},
        window_row(windows, "window.minimize",
                   [](GtkWindow* own, const Caller&) { return done(&gtk_window_iconify, own); }),
        window_row(windows, "window.maximize",
                   [](GtkWindow* own, const Caller&) { return done(&gtk_window_maximize, own); }),
        window_row(windows, "window.unmaximize",
                   [](GtkWindow* own, const Caller&) { return done(&gtk_window_unmaximize, own); }),
        window_row(windows, "window.toggleMaximize",
                   [](GtkWindow* own, const Caller&) {
                       return done(gtk_window_is_maximized(own) ? &gtk_window_unmaximize
                                                                : &gtk_window_maximize,
                                   own);
                   }),
        window_row(windows, "window.isMaximized",
                   [](GtkWindow* own, const Caller&) -> CommandResult {
                       return std::string(gtk_window_is_maximized(own) ? "true" : "false");
                   }),
        window_row(windows, "window.close",
                   [&windows](GtkWindow*, const Caller& caller) -> CommandResult {
                       // Closed after this answer has gone back to the page that asked.
                       windows.close_later(caller.label);
                       return std::string(kNull);
                   }),
        // The shell's download notice opens the folder the download was saved in. The page
        // names no folder: it is always the browser's own download folder.
        {"shell.openDownloads", kCallingThread,
         [open_external,
          folder = services.download_folder](const nlohmann::json&) -> CommandResult {
             g_autofree char* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
             if (uri == nullptr) {
                 return std::unexpected("the download folder has no address: " + folder.string());
             }
             if (open_external) {
                 open_external(uri);
             }
             return std::string(kNull);
         },
         Callers::kShellWindow},
        // The shell's menu reaches below the shell band, where the active tab's window lies
        // over the main window. While the menu is open the tab window steps aside, so the shell
        // view beneath it shows the whole menu.
        {"window.setTabsCovered", kCallingThread,
         [&tabs](const nlohmann::json& args) -> CommandResult {
             const bool covered =
                 QUORVEX_TRY(ArgReader("window.setTabsCovered", args).boolean("covered"));
             tabs.set_tabs_covered(covered);
             return std::string(kNull);
         },
         Callers::kShellWindow},
        // The games hub's mute control: every sound of the calling page's view, its frames'
        // included, whatever made it.
        {"window.setMuted", kCallingThread,
         [&windows](const nlohmann::json& args, const Caller& caller) -> CommandResult {
             const bool muted = QUORVEX_TRY(ArgReader("window.setMuted", args).boolean("muted"));
             WebKitWebView* own = windows.view(caller.label);
             if (own == nullptr) {
                 return std::unexpected("window " + caller.label + " not found");
             }
             webkit_web_view_set_is_muted(own, muted ? TRUE : FALSE);
             return std::string(kNull);
         }},
    };
    rows.push_back(clipboard_row());
    rows.push_back(save_dialog_row(windows, std::move(services.choose_save_file)));
    for (CommandRow& row : kids_rows(services.kids)) {
        rows.push_back(std::move(row));
    }
    for (CommandRow& row : key_store_rows(services.keys)) {
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace quorvex::platform
