// The real executable, started as a user or a WebDriver would start it.

#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "harness.hpp"
#include "x11_windows.hpp"

namespace quorvex::test {
namespace {

// A child process whose standard error is collected while the main loop runs.
class Child {
  public:
    Child(std::vector<std::string> argv, std::vector<std::string> extra_env) {
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        g_auto(GStrv) env = g_get_environ();
        for (const auto& entry : extra_env) {
            const auto equals = entry.find('=');
            if (equals == std::string::npos) {
                env = g_environ_unsetenv(env, entry.c_str());
            } else {
                env = g_environ_setenv(env, entry.substr(0, equals).c_str(),
                                       entry.substr(equals + 1).c_str(), TRUE);
            }
        }
        int err_fd = -1;
        g_autoptr(GError) error = nullptr;
        // The child leads a process group of its own, so that whatever it starts in turn (the
        // browser a WebDriver launches) is stopped with it and never outlives the test.
        spawned_ = g_spawn_async_with_pipes(
            nullptr, args.data(), env, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
            +[](gpointer) { setpgid(0, 0); }, nullptr, &pid_, nullptr, nullptr, &err_fd, &error);
        if (spawned_) {
            channel_ = g_io_channel_unix_new(err_fd);
            g_io_channel_set_close_on_unref(channel_, TRUE);
            g_io_channel_set_flags(channel_, G_IO_FLAG_NONBLOCK, nullptr);
            watch_ =
                g_io_add_watch(channel_, GIOCondition(G_IO_IN | G_IO_HUP), &Child::on_output, this);
        }
    }
    ~Child() {
        stop();
        if (watch_ != 0)
            g_source_remove(watch_);
        if (channel_ != nullptr)
            g_io_channel_unref(channel_);
    }
    bool spawned() const { return spawned_; }
    GPid pid() const { return pid_; }
    const std::string& output() const { return output_; }
    void stop() {
        if (spawned_ && pid_ > 0) {
            kill(-pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            // Anything of the group that ignored the request is stopped for good.
            kill(-pid_, SIGKILL);
            g_spawn_close_pid(pid_);
            pid_ = 0;
        }
    }

  private:
    static gboolean on_output(GIOChannel* channel, GIOCondition, gpointer data) {
        auto* self = static_cast<Child*>(data);
        char buffer[4096];
        gsize read = 0;
        const GIOStatus status =
            g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr);
        self->output_.append(buffer, read);
        if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
            self->watch_ = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    bool spawned_ = false;
    GPid pid_ = 0;
    GIOChannel* channel_ = nullptr;
    guint watch_ = 0;
    std::string output_;
};

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

TEST(Process, LogsOneLaunchLinePerStartAndNothingWhenTheFilterIsUnset) {
    const std::string launch = "QuorvexAI v1.0.0 launched";
    {
        Child browser({QUORVEX_BROWSER_EXECUTABLE},
                      {"QUORVEX_LOG=quorvex_browser=info", "QUORVEX_LOG_STYLE=never"});
        ASSERT_TRUE(browser.spawned());
        ASSERT_TRUE(
            pump_until([&] { return browser.output().find(launch) != std::string::npos; }, 20s))
            << browser.output();
        // Past the first tab's creation, nothing more is logged at this level.
        pump_for(1500ms);
        browser.stop();
        EXPECT_EQ(count_of(browser.output(), launch), 1u) << browser.output();
        EXPECT_NE(browser.output().find("quorvex_browser] " + launch), std::string::npos);
    }
    {
        Child browser({QUORVEX_BROWSER_EXECUTABLE}, {"QUORVEX_LOG"});
        ASSERT_TRUE(browser.spawned());
        pump_for(2500ms);
        browser.stop();
        EXPECT_EQ(browser.output().find("quorvex_browser]"), std::string::npos) << browser.output();
    }
}

TEST(Process, LogsEveryFinishedPageLoadWithItsWindowAddressAndTime) {
    Child browser({QUORVEX_BROWSER_EXECUTABLE},
                  {"QUORVEX_LOG=quorvex_browser::pages=debug", "QUORVEX_LOG_STYLE=never"});
    ASSERT_TRUE(browser.spawned());
    const std::regex first_tab(
        R"(quorvex_browser::pages\] page loaded in tab-1: app://localhost/eula\.html at (\d+) ms)");
    const std::regex main_window(
        R"(quorvex_browser::pages\] page loaded in main: app://localhost/shell\.html at (\d+) ms)");
    // The two pages load side by side, so either may finish first on a busy machine.
    ASSERT_TRUE(pump_until(
        [&] {
            const std::string output = browser.output();
            return std::regex_search(output, first_tab) && std::regex_search(output, main_window);
        },
        20s))
        << browser.output();
    browser.stop();
    const std::string output = browser.output();
    std::smatch tab;
    ASSERT_TRUE(std::regex_search(output, tab, first_tab));
    // The first tab is opened 300 ms after the main window, so its page cannot finish sooner.
    EXPECT_GE(std::stoll(tab[1]), 300);
    // Only the page target was asked for: the host's own lines stay quiet.
    EXPECT_EQ(output.find("quorvex_browser] "), std::string::npos) << output;
}

int free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// One WebDriver request; answers the decoded "value" of the reply.
nlohmann::json webdriver(SoupSession* session, const char* method, const std::string& url,
                         const std::string& body = "") {
    g_autoptr(SoupMessage) message = soup_message_new(method, url.c_str());
    if (!body.empty()) {
        g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
        soup_message_set_request_body_from_bytes(message, "application/json", bytes);
    }
    struct Outcome {
        bool done = false;
        std::string text;
    } outcome;
    soup_session_send_and_read_async(
        session, message, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            g_autoptr(GBytes) bytes =
                soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
            if (bytes != nullptr) {
                gsize size = 0;
                const auto* chars = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                out->text.assign(chars, size);
            }
            out->done = true;
        },
        &outcome);
    pump_until([&] { return outcome.done; }, 60s);
    const auto reply = nlohmann::json::parse(outcome.text, nullptr, false);
    return reply.is_object() && reply.contains("value") ? reply["value"] : nlohmann::json();
}

TEST(Process, WebDriverSessionSeesTheMainWindowOnlyWhenAutomationIsAllowed) {
    const int port = free_loopback_port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const std::string capabilities =
        nlohmann::json{
            {"capabilities",
             {{"alwaysMatch",
               {{"webkitgtk:browserOptions",
                 {{"binary", QUORVEX_BROWSER_EXECUTABLE}, {"args", nlohmann::json::array()}}}}}}}}
            .dump();
    g_autoptr(SoupSession) session = soup_session_new_with_options("timeout", 60, nullptr);

    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "automation allowed" : "automation not allowed");
        Child driver({"WebKitWebDriver", "--port=" + std::to_string(port)},
                     {allowed ? "QUORVEX_AUTOMATION=1" : "QUORVEX_AUTOMATION"});
        EXPECT_TRUE(driver.spawned()) << "WebKitWebDriver is installed by the setup step";
        if (!driver.spawned()) {
            continue;
        }
        const bool driver_ready = pump_until(
            [&] { return webdriver(session, "GET", base + "/status").is_object(); }, 10s);
        EXPECT_TRUE(driver_ready);
        if (!driver_ready) {
            continue;
        }

        // Without permission the browser never answers the driver; a short wait shows that.
        g_autoptr(SoupSession) short_session =
            soup_session_new_with_options("timeout", 10, nullptr);
        const auto created =
            webdriver(allowed ? session : short_session, "POST", base + "/session", capabilities);
        if (!allowed) {
            EXPECT_FALSE(created.contains("sessionId")) << created.dump();
            continue;
        }
        EXPECT_TRUE(created.contains("sessionId")) << created.dump();
        if (!created.contains("sessionId")) {
            continue;
        }
        EXPECT_EQ(created["capabilities"]["browserName"], "QuorvexAI Browser");
        const std::string session_url =
            base + "/session/" + created["sessionId"].get<std::string>();
        EXPECT_EQ(webdriver(session, "GET", session_url + "/url"), "app://localhost/shell.html");
        const auto handles = webdriver(session, "GET", session_url + "/window/handles");
        EXPECT_TRUE(handles.is_array());
        if (handles.is_array()) {
            EXPECT_GE(handles.size(), 1u);
        }
        webdriver(session, "DELETE", session_url);
    }
}

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A WebDriver and a session on the browser executable, with automation allowed.
class DriverSession {
  public:
    DriverSession()
        : port_(free_loopback_port()),
          base_("http://127.0.0.1:" + std::to_string(port_)),
          http_(soup_session_new_with_options("timeout", 60, nullptr)),
          driver_({"WebKitWebDriver", "--port=" + std::to_string(port_)},
                  {"QUORVEX_AUTOMATION=1"}) {}
    ~DriverSession() {
        if (!session_url_.empty()) {
            webdriver(http_, "DELETE", session_url_);
        }
        g_object_unref(http_);
    }

    // Answers the error that kept the session from opening, or nothing.
    std::optional<std::string> open() {
        if (!driver_.spawned()) {
            return "WebKitWebDriver did not start; the setup step installs it";
        }
        if (!pump_until([&] { return webdriver(http_, "GET", base_ + "/status").is_object(); },
                        10s)) {
            return "WebKitWebDriver did not answer";
        }
        const nlohmann::json browser = {{"binary", QUORVEX_BROWSER_EXECUTABLE},
                                        {"args", nlohmann::json::array()}};
        const auto created =
            webdriver(http_, "POST", base_ + "/session",
                      nlohmann::json{{"capabilities",
                                      {{"alwaysMatch", {{"webkitgtk:browserOptions", browser}}}}}}
                          .dump());
        if (!created.contains("sessionId")) {
            return "no session: " + created.dump();
        }
        session_url_ = base_ + "/session/" + created["sessionId"].get<std::string>();
        return std::nullopt;
    }

    // Runs `body` in the current window's page; its last argument is the callback to answer with.
    nlohmann::json run(const std::string& body) {
        return webdriver(
            http_, "POST", session_url_ + "/execute/async",
            nlohmann::json{{"script", body}, {"args", nlohmann::json::array()}}.dump());
    }

  private:
    int port_;
    std::string base_;
    SoupSession* http_;
    Child driver_;
    std::string session_url_;
};

// Started with nothing set, as a user or a desktop starts it, the executable finds the legal
// documents and the script helper of its build folder on its own; the harness's browsers are
// told where they are, so only a started executable shows this.
TEST(Process, ExecutableFindsItsLegalDocumentsAndScriptHelperOnItsOwn) {
    DriverSession driver;
    const auto refused = driver.open();
    ASSERT_FALSE(refused.has_value()) << *refused;
    const auto fetch = [](const std::string& path) {
        return "const done = arguments[arguments.length - 1];"
               "fetch('" +
               path + "').then(r => r.text()).then(done, e => done('failed: ' + e));";
    };
    const std::filesystem::path legal = QUORVEX_LEGAL_FOLDER;
    struct Case {
        const char* what;
        std::string script;
        std::string expected;
    };
    const Case cases[] = {
        {"a legal document, byte for byte", fetch("/legal/terms-of-service.html"),
         read_text_file(legal / "terms-of-service.html")},
        {"a legal document named without its extension", fetch("/legal/privacy-policy"),
         read_text_file(legal / "privacy-policy.html")},
        {"the legal style sheet", fetch("/legal/legal.css"), read_text_file(legal / "legal.css")},
        {"a script run by the helper",
         "const done = arguments[arguments.length - 1];"
         "window.__HOST__.core.invoke('script_execute', { code: '6 * 7' })"
         ".then(done, e => done('failed: ' + e));",
         "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.expected.empty()) << "the expected text could not be read";
        EXPECT_EQ(driver.run(c.script), c.expected);
    }
}

struct DesktopEntry {
    std::string exec;
    std::string icon;
    std::string window_class;
};

DesktopEntry read_desktop_entry(const char* path) {
    DesktopEntry entry;
    g_autoptr(GKeyFile) file = g_key_file_new();
    if (!g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, nullptr)) {
        return entry;
    }
    const auto text = [&](const char* key) {
        g_autofree char* value =
            g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
        return value != nullptr ? std::string(value) : std::string();
    };
    entry.exec = text(G_KEY_FILE_DESKTOP_KEY_EXEC);
    entry.icon = text(G_KEY_FILE_DESKTOP_KEY_ICON);
    entry.window_class = text(G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS);
    return entry;
}

// A desktop shows the desktop entry's name and icon for a window whose class is the entry's
// StartupWMClass, and the window's own icon is looked up by name in the icon theme. The entry the
// build makes and the windows the executable opens must agree on both.
TEST(Process, MainWindowCarriesTheClassAndIconThatTheDesktopEntryNames) {
    const DesktopEntry entry = read_desktop_entry(QUORVEX_DESKTOP_ENTRY);
    ASSERT_FALSE(entry.window_class.empty()) << "no window class in " << QUORVEX_DESKTOP_ENTRY;
    EXPECT_EQ(entry.exec, std::filesystem::path(QUORVEX_BROWSER_EXECUTABLE).filename().string());
    const std::filesystem::path theme = std::filesystem::path(QUORVEX_BUILD_SHARE_DIR) / "icons";
    EXPECT_TRUE(
        std::filesystem::is_regular_file(theme / "hicolor/48x48/apps" / (entry.icon + ".png")))
        << "the build renders no icon named " << entry.icon;

    // The build's share folder is searched first, as an installed browser's share folder is: the
    // window finds its icon there only when it asks for it by the entry's name.
    const char* system_dirs = g_getenv("XDG_DATA_DIRS");
    const std::string data_dirs =
        std::string(QUORVEX_BUILD_SHARE_DIR) + ":" +
        (system_dirs != nullptr ? system_dirs : "/usr/local/share:/usr/share");
    Child browser({QUORVEX_BROWSER_EXECUTABLE},
                  {"XDG_DATA_DIRS=" + data_dirs, "QUORVEX_LOG=quorvex_browser::pages=debug",
                   "QUORVEX_LOG_STYLE=never"});
    ASSERT_TRUE(browser.spawned());
    ASSERT_TRUE(pump_until(
        [&] {
            return browser.output().find("page loaded in main: app://localhost/shell.html") !=
                   std::string::npos;
        },
        20s))
        << browser.output();
    std::optional<WindowIdentity> main;
    ASSERT_TRUE(pump_until(
        [&] {
            main = find_window_identity(browser.pid(), std::string(config::kMainWindowTitle));
            return main.has_value();
        },
        10s))
        << "no main window of the browser on the display";
    EXPECT_EQ(main->class_name, entry.window_class);
    EXPECT_EQ(main->instance, entry.window_class);
    // Width, height and at least one pixel of one image.
    EXPECT_GT(main->icon_items, 2u) << "the window has no icon image";
}

}  // namespace
}  // namespace quorvex::test
