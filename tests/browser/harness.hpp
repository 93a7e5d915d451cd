#pragma once

// Drives a real browser in this process: pumps the GLib main loop while waiting, and runs
// script in a view by label, awaiting promises, to read what the page shows.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/browser.hpp"

// libsoup's server, declared here so that tests need not include libsoup.
typedef struct _SoupServer SoupServer;

namespace quorvex::test {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds or the time is up; answers whether it held.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);
void pump_for(std::chrono::milliseconds duration);

// Runs `body` as the body of an async function in the view's page world and answers its
// value as JSON, or the text of what it threw.
std::expected<nlohmann::json, std::string> run_in_view(WebKitWebView* view, const std::string& body,
                                                       std::chrono::milliseconds timeout = 10s);

// A real pointer click at (x, y) in the view, as a user makes it: the engine counts it as a user
// gesture, which a script's click() is not.
void click(WebKitWebView* view, double x, double y);

// Starts `server` on a free port of the loopback address; answers its base address without a
// trailing slash, or an empty text when it could not listen.
std::string listen_on_loopback(SoupServer* server);

// The live processes below this one (at any depth: the engine's sandbox puts its own process
// between this one and a page's) whose command name is `name`. The kernel keeps 15 characters of
// a name, so the page process is "WebKitWebProces".
std::vector<pid_t> descendants_named(const std::string& name);

// A small HTTP server on the loopback address, for pages from outside the page origin.
class LoopbackServer {
  public:
    struct Response {
        std::string body;
        std::string content_type = "text/html";
        unsigned status = 200;
        // Extra header lines, name and value.
        std::vector<std::pair<std::string, std::string>> headers;
    };

    LoopbackServer();
    ~LoopbackServer();
    // Serves `html` at `path`.
    void serve(const std::string& path, const std::string& html);
    void serve(const std::string& path, Response response);
    std::string url(const std::string& path) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

class BrowserTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the browser; the first tab is off unless asked for.
    void start(platform::BrowserOptions options = quiet_options());
    static platform::BrowserOptions quiet_options();

    platform::Browser& browser() { return *browser_; }
    WebKitWebView* view(const std::string& label);
    // Waits for a view to exist and finish loading a document at `uri_prefix` (any when empty).
    WebKitWebView* wait_for_page(const std::string& label, const std::string& uri_prefix = "");
    // Calls a host command from the page in `label` through the bridge.
    std::expected<nlohmann::json, std::string> invoke(const std::string& label,
                                                      const std::string& command,
                                                      const nlohmann::json& args = {});
    std::expected<nlohmann::json, std::string> eval(const std::string& label,
                                                    const std::string& body,
                                                    std::chrono::milliseconds timeout = 10s);

    std::unique_ptr<platform::Browser> browser_;
    // What the browser handed to the system's default handler, newest last.
    std::vector<std::string> opened_externally_;
    // Whether the browser may keep the AI page's keys in the desktop's Secret Service. Off
    // unless a test turns it on, so that no test reaches the keyring of whoever runs it; the
    // keys then go to the user-only file in this process's own data folder.
    bool use_secret_service_ = false;
    // How the save dialog is answered: the file the test "chooses", or nullopt to cancel. Tests
    // never see the desktop's real dialog. The names the dialog offered, newest last.
    std::optional<std::filesystem::path> save_dialog_answer_;
    std::vector<std::string> save_dialog_offers_;
};

}  // namespace quorvex::test
