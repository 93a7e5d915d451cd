#include "platform/browser.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>

#include "core/address.hpp"
#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/entry_guard.hpp"
#include "core/log.hpp"
#include "core/sandbox.hpp"
#include "core/try.hpp"
#include "engine/paths.hpp"
#include "platform/framework_operations.hpp"
#include "platform/page_scheme.hpp"
#include "platform/secret_service.hpp"
#include "platform/web_process_sandbox.hpp"

namespace quorvex::platform {
namespace {

std::filesystem::path data_folder(const char* (*base)(), const char* leaf) {
    return std::filesystem::path(base()) / "quorvex-browser" / leaf;
}

// Website data (the pages' local storage) lives with the user's other data for this browser,
// so that what a page stores survives a restart.
GObjectPtr<WebKitWebContext> make_context() {
    const auto data = data_folder(&g_get_user_data_dir, "webdata");
    const auto cache = data_folder(&g_get_user_cache_dir, "webcache");
    g_autoptr(WebKitWebsiteDataManager) manager = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                     "base-cache-directory", cache.c_str(), nullptr));
    auto context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager));
    // Web processes run in the engine's bubblewrap sandbox wherever it works. It must be decided
    // before the first web process starts, and turning it on where it cannot work would end the
    // browser, hence the trial run first.
    const SandboxSupport& sandbox = web_process_sandbox_support();
    webkit_web_context_set_sandbox_enabled(context.get(), sandbox.works ? TRUE : FALSE);
    if (sandbox.works) {
        log::host()->info("web processes run in the bubblewrap sandbox");
    } else {
        log::host()->info("web processes run without a sandbox: {}", sandbox.reason);
    }
    return context;
}

void open_with_system(const std::string& uri) {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        log::host()->warn("no handler opened an external link: {}",
                          error != nullptr ? error->message : "unknown error");
    }
}

// A desktop ties a window to its desktop entry by the window's class, and shows the entry's name
// and icon for it. The installed entry names the identifier as both the class and the icon, so
// the windows carry the same. It runs after GTK's initialisation, which otherwise sets the class
// itself (the program name with a capital letter), and before the first window exists, since a
// window takes its class when it is first shown.
void identify_to_desktop() {
    const std::string identifier(config::kIdentifier);
    g_set_prgname(identifier.c_str());
    g_set_application_name(std::string(config::kProductName).c_str());
    gdk_set_program_class(identifier.c_str());
    gtk_window_set_default_icon_name(identifier.c_str());
}

}  // namespace

BrowserOptions BrowserOptions::from_environment() {
    BrowserOptions options;
    options.automation = g_strcmp0(g_getenv("QUORVEX_AUTOMATION"), "1") == 0;
    return options;
}

BrowserOptions BrowserOptions::from_command_line(int argc, const char* const* argv) {
    BrowserOptions options = from_environment();
    for (int i = 1; i < argc; ++i) {
        if (g_strcmp0(argv[i], "--kids") == 0) {
            options.kids = true;
        }
    }
    return options;
}

namespace {

kids::KidsMode::Options kids_options(const BrowserOptions& options) {
    return kids::KidsMode::Options{
        .stored_choice_file = options.kids_choice_file.empty()
                                  ? kids::stored_choice_path(engine::engine_config_path(
                                        engine::current_engine_environment()))
                                  : options.kids_choice_file,
        .clock = options.kids_clock,
        .random = options.kids_random,
        .pin_iterations = options.kids_pin_iterations,
    };
}

constexpr std::string_view kGamesAddress = "quorvex://games";

}  // namespace

Browser::Browser(BrowserOptions options)
    : options_(options),
      kids_(kids_options(options)),
      keys_(options.secret_service ? make_secret_service_backend() : nullptr,
            data_folder(&g_get_user_data_dir, "qai_keys.json")),
      pool_(options.worker_threads),
      script_pool_(options.script_helpers),
      context_(make_context()),
      windows_(std::make_unique<GtkWindowSystem>(main_thread_, context_.get(), options.automation)),
      downloads_(std::make_unique<Downloads>(context_.get(), *windows_, Downloads::user_folder())),
      tabs_(state_, *windows_) {
    // While kids mode is on, a tab opened without an address, or the one that replaces the last
    // tab closed, shows the games hub.
    tabs_.set_default_address([this] {
        return std::string(kids_.active() ? kGamesAddress : std::string_view("quorvex://newtab"));
    });
    const auto tab_address = [this](const std::string& tab_id) {
        return this->tab_address(tab_id);
    };
    dispatcher_ = std::make_unique<Dispatcher>(
        kids::with_kids_rules(make_command_table(CommandServices{
                                  state_, tabs_,
                                  options.sandbox_helper.empty() ? sandbox::default_helper_path()
                                                                 : options.sandbox_helper}),
                              kids_, tab_address),
        pool_, &script_pool_);
    const auto system_open =
        options.open_external ? options.open_external : std::function(&open_with_system);
    // Nothing leaves the browser while kids mode is on, whichever way it was asked for.
    const auto open_external = [this, system_open](const std::string& uri) {
        if (kids_.active()) {
            log::host()->info("kids mode kept an address from the system's handler");
            return;
        }
        system_open(uri);
    };
    SaveChooser choose_save_file = &choose_with_native_dialog;
    if (options.choose_save_file) {
        choose_save_file = [choose = options.choose_save_file](
                               GtkWindow*, const std::string& name) { return choose(name); };
    }
    framework_ = std::make_unique<Dispatcher>(
        kids::with_kids_rules(make_framework_table(FrameworkServices{
                                  *windows_, tabs_, open_external, downloads_->folder(), kids_,
                                  keys_, std::move(choose_save_file)}),
                              kids_, tab_address),
        pool_);
    kids_.set_listener([this](bool active) { on_kids_mode_changed(active); });
    bridge_ = std::make_unique<Bridge>(
        *dispatcher_, *framework_, main_thread_,
        [this](const std::string& label) { return windows_->page_shown(label); });
    windows_->set_hooks(GtkWindowSystem::Hooks{
        .attach_bridge = [this](WebKitUserContentManager* manager,
                                const std::string& label) { bridge_->attach(manager, label); },
        .moved_or_resized = [this] { tabs_.refit_active_tab(); },
        .main_window_closed = [this] { on_main_window_closed(); },
        .open_external = open_external,
        .page_loaded =
            [this](const std::string& label) {
                // The main thread takes no state lock, so the tab list is read on a worker.
                if (label == config::kMainWindowLabel) {
                    pool_.post([this] { tabs_.announce_to_shell(); });
                }
            },
        .tab_may_load = [this](const std::string& uri) { return kids_.may_load(uri); },
    });
    register_page_scheme(context_.get(),
                         options.legal_folder.empty() ? find_legal_folder() : options.legal_folder);
    loop_ = g_main_loop_new(nullptr, FALSE);
}

std::expected<std::unique_ptr<Browser>, std::string> Browser::start(BrowserOptions options) {
    std::unique_ptr<Browser> browser(new Browser(options));
    QUORVEX_TRY(browser->setup());
    return browser;
}

std::expected<void, std::string> Browser::setup() {
    if (options_.automation) {
        start_automation();
    }
    const std::string shell_uri =
        load_uri(ResolvedAddress{ResolvedAddress::Kind::kPage, std::string(config::kShellPage)});
    log::host()->debug("web context ready");
    // Kids mode is settled before the shell loads, so that its first question finds it.
    const bool kids_first = kids_.start(options_.kids);
    QUORVEX_TRY(windows_->create_main_window(shell_uri));
    if (options_.open_first_tab) {
        // In kids mode the child starts on the games, not on the terms a parent accepts.
        const std::string first(kids_first ? kGamesAddress : std::string_view("quorvex://eula"));
        pool_.post_after(options_.first_tab_delay, [this, first] {
            // The first tab's outcome is not reported: without it the user opens one from the
            // shell.
            (void)tabs_.create_tab(first, std::nullopt);
        });
    }
    log::host()->info("{}", config::kLaunchLine);
    return {};
}

void Browser::start_automation() {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(
        context_.get(), "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
            auto* self = static_cast<Browser*>(data);
            WebKitApplicationInfo* info = webkit_application_info_new();
            webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
            webkit_application_info_set_version(info, product::kVersionMajor,
                                                product::kVersionMinor, product::kVersionPatch);
            webkit_automation_session_set_application_info(session, info);
            webkit_application_info_unref(info);
            g_signal_connect(
                session, "create-web-view",
                G_CALLBACK(+[](WebKitAutomationSession*, gpointer browser) -> WebKitWebView* {
                    // The driver's first browsing context is the main window's view; tab views
                    // join as handles when tabs open. A tab cannot be opened from here: the
                    // tab manager may be waiting for this very thread.
                    return static_cast<Browser*>(browser)->windows_->view(
                        std::string(config::kMainWindowLabel));
                }),
                self);
        }),
        this);
}

std::optional<std::string> Browser::tab_address(const std::string& tab_id) {
    auto tabs = state_.tabs.lock();
    if (!tabs) {
        return std::nullopt;
    }
    const auto found = std::ranges::find((**tabs), tab_id, &TabInfo::id);
    return found == (*tabs)->end() ? std::nullopt : std::optional<std::string>(found->url);
}

// Entering kids mode shows the games hub in the active tab (a new one when there is none);
// the tabs showing other pages stay, but the shell hides them and the host refuses to switch
// to them. The shell and the games tabs hear of the change, so they can change their looks.
// The tab work waits for the main thread, so it runs on a worker whatever thread changed the
// mode.
void Browser::on_kids_mode_changed(bool active) {
    pool_.post([this, active] {
        if (active) {
            std::optional<std::string> current;
            if (auto held = state_.active_tab.lock()) {
                current = **held;
            }
            if (current && tab_address(*current)) {
                (void)tabs_.navigate_tab(std::string(kGamesAddress));
            } else {
                (void)tabs_.create_tab(std::string(kGamesAddress), std::nullopt);
            }
        } else {
            tabs_.push_tab_state();
        }
        const std::string script = "if(window.onKidsModeChanged) window.onKidsModeChanged(" +
                                   to_json_text(kids::status_json(kids_.status())) + ");";
        // Only the shell and the tabs on the games hear of it: a web page in another tab has no
        // business knowing.
        std::vector<std::string> listeners{std::string(config::kMainWindowLabel)};
        if (auto tabs = state_.tabs.lock()) {
            for (const TabInfo& tab : **tabs) {
                if (kids::games_page_path(tab.url)) {
                    listeners.push_back(tab.id);
                }
            }
        }
        for (const auto& label : listeners) {
            windows_->run_script(label, script);
        }
    });
}

void Browser::on_main_window_closed() {
    if (closing_) {
        return;
    }
    closing_ = true;
    // Closing the main window ends the browser: its tab windows go with it.
    windows_->destroy_all();
    quit();
}

void Browser::run() {
    if (!closing_) {
        g_main_loop_run(loop_);
    }
}

void Browser::quit() {
    if (g_main_loop_is_running(loop_)) {
        g_main_loop_quit(loop_);
    }
}

bool Browser::running() const {
    return !closing_;
}

Browser::~Browser() {
    closing_ = true;
    // Waiting workers are released first, then joined, before the windows they use go away.
    main_thread_.close();
    keys_.cancel();
    pool_.stop();
    script_pool_.stop();
    windows_->destroy_all();
    downloads_.reset();
    bridge_.reset();
    framework_.reset();
    dispatcher_.reset();
    windows_.reset();
    if (loop_ != nullptr) {
        g_main_loop_unref(loop_);
    }
}

int run_browser_main(int argc, const char* const* argv) {
    log::init_from_environment();
    log::host()->debug("starting");
    // Tab windows are placed in screen coordinates, which only X11 offers.
    gdk_set_allowed_backends("x11");
    std::signal(SIGPIPE, SIG_IGN);
    // Whether the web processes can be sandboxed is known only after a trial run of bubblewrap,
    // and the first web process waits for the answer. The trial runs while GTK opens the
    // display, so that neither waits for the other; the answer is kept for the web context.
    auto sandbox_trial =
        std::async(std::launch::async, [] { (void)web_process_sandbox_support(); });
    const auto fail = [](const std::string& reason) {
        std::fprintf(stderr, "%s: %s\n", std::string(config::kLaunchFailure).c_str(),
                     reason.c_str());
        return 1;
    };
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open the X11 display");
    }
    log::host()->debug("display open");
    identify_to_desktop();
    const auto ran = guard_entry("running the browser", [&]() -> std::expected<void, std::string> {
        auto browser = QUORVEX_TRY(Browser::start(BrowserOptions::from_command_line(argc, argv)));
        browser->run();
        return {};
    });
    return ran ? 0 : fail(ran.error());
}

}  // namespace quorvex::platform
