#pragma once

// The assembled browser: shared state, worker pool, windows, downloads, tab manager, dispatcher
// and bridge, in the order the application is put together. The executable makes one and runs
// it; browser tests make one in their own process and drive its pages.

#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"
#include "core/kids_mode.hpp"
#include "core/key_store.hpp"
#include "core/tabs.hpp"
#include "core/worker_pool.hpp"
#include "platform/bridge.hpp"
#include "platform/downloads.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/gtk_window_system.hpp"
#include "platform/main_thread.hpp"

namespace quorvex::platform {

struct BrowserOptions {
    // Lets a WebDriver session take control (QUORVEX_AUTOMATION=1).
    bool automation = false;
    std::chrono::milliseconds first_tab_delay{300};
    bool open_first_tab = true;
    std::size_t worker_threads = 4;
    // How many scripts of script_execute may run at once; later ones wait their turn in order.
    // Each running script has a helper process of its own, and the machine's processors are
    // shared with the pages.
    std::size_t script_helpers = 2;
    // The script sandbox's helper executable; beside this executable unless set.
    std::filesystem::path sandbox_helper;
    // The folder the legal documents are served from; the shipped one unless set.
    std::filesystem::path legal_folder;
    // Opens an address in the system's default handler; the desktop's own unless set.
    std::function<void(const std::string& uri)> open_external;
    // Starts in kids mode (the --kids flag). The stored choice may turn it on too.
    bool kids = false;
    // The kids-mode choice file; beside the engine setting file unless set.
    std::filesystem::path kids_choice_file;
    // The clock of the PIN lock-out, the parent gate's numbers and the PIN's work factor; the
    // real ones unless set.
    kids::KidsMode::Clock kids_clock;
    kids::KidsMode::Random kids_random;
    std::uint32_t kids_pin_iterations = kids::kPinIterations;
    // Whether the AI page's keys may go to the desktop's Secret Service. Without it they are
    // kept as where no Secret Service runs: in a file only the user may read. Tests turn it
    // off, so that they never reach the keyring of the person who runs them.
    bool secret_service = true;
    // Asks where to save the AI page's conversation export, offering a file name; nullopt when
    // the user cancels. The desktop's own save dialog unless set: tests answer it themselves.
    std::function<std::optional<std::filesystem::path>(const std::string& suggested_name)>
        choose_save_file;

    static BrowserOptions from_environment();
    // The options of the executable: the environment's, and the command line's --kids.
    static BrowserOptions from_command_line(int argc, const char* const* argv);
};

class Browser {
  public:
    // Main thread, after GTK is initialised. Fails when the main window cannot be made.
    static std::expected<std::unique_ptr<Browser>, std::string> start(BrowserOptions options);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Runs the event loop until the main window closes.
    void run();
    void quit();
    bool running() const;

    AppState& state() { return state_; }
    TabManager& tabs() { return tabs_; }
    GtkWindowSystem& windows() { return *windows_; }
    MainThread& main_thread() { return main_thread_; }
    Dispatcher& dispatcher() { return *dispatcher_; }
    WebKitWebContext* context() const { return context_.get(); }
    KeyStore& keys() { return keys_; }
    const Downloads& downloads() const { return *downloads_; }
    kids::KidsMode& kids() { return kids_; }

  private:
    explicit Browser(BrowserOptions options);
    std::expected<void, std::string> setup();
    void on_main_window_closed();
    void start_automation();
    void on_kids_mode_changed(bool active);
    std::optional<std::string> tab_address(const std::string& tab_id);

    BrowserOptions options_;
    MainThread main_thread_;
    AppState state_;
    kids::KidsMode kids_;
    KeyStore keys_;
    WorkerPool pool_;
    // The helper workers: they only wait for script helpers, so that scripts never hold the
    // workers that tab and navigation commands need.
    WorkerPool script_pool_;
    GObjectPtr<WebKitWebContext> context_;
    std::unique_ptr<GtkWindowSystem> windows_;
    std::unique_ptr<Downloads> downloads_;
    TabManager tabs_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<Dispatcher> framework_;
    std::unique_ptr<Bridge> bridge_;
    GMainLoop* loop_ = nullptr;
    bool closing_ = false;
};

// Runs the browser as the executable does: logger, GTK, the application, its event loop.
int run_browser_main(int argc, const char* const* argv);

}  // namespace quorvex::platform
