#include "platform/framework_operations.hpp"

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
    for (CommandRow& row : kids_rows(services.kids)) {
        rows.push_back(std::move(row));
    }
    for (CommandRow& row : key_store_rows(services.keys)) {
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace quorvex::platform
