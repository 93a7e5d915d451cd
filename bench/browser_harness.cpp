// Measures the running browser from inside its own process, the way the browser tests drive it:
// the real host is assembled here, its pages are driven by script, and what a user waits for is
// timed. One run prints one JSON object on standard output; scripts/benchmark.sh starts it
// several times, each in a display session of its own, and tabulates the runs.
//
// Times are taken where the event happens: a page load when the host sees the view finish
// loading, a tab switch when the tab's window is mapped, a bridge call inside the page around
// the awaited promise. The main loop blocks between events exactly as the browser's own loop
// does, so no polling interval is added to any figure.

#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "platform/browser.hpp"
#include "support/process_table.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quorvex::platform::Browser;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

gboolean keep_ticking(gpointer) {
    return G_SOURCE_CONTINUE;
}

// Runs the main loop, blocking between events, until `done` holds or the time is up.
bool loop_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    // Wakes the loop now and then, so that the deadline is seen even when nothing happens.
    const guint tick = g_timeout_add(20, &keep_ticking, nullptr);
    bool held = done();
    while (!held && Clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    g_source_remove(tick);
    return held;
}

void loop_for(std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    loop_until([&] { return Clock::now() >= until; }, duration + 1s);
}

struct ScriptRun {
    bool finished = false;
    nlohmann::json value;
    std::string error;
};

// Runs `body` as an async function in the page's own world and answers its value.
nlohmann::json run_in_view(WebKitWebView* view, const std::string& body,
                           std::chrono::milliseconds timeout = 60s) {
    auto* run = new ScriptRun();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* run = static_cast<ScriptRun*>(data);
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                run->error = error != nullptr ? error->message : "failed";
            } else if (!jsc_value_is_undefined(value)) {
                g_autofree char* json = jsc_value_to_json(value, 0);
                run->value = nlohmann::json::parse(json != nullptr ? json : "null", nullptr, false);
            }
            run->finished = true;
        },
        run);
    if (!loop_until([run] { return run->finished; }, timeout)) {
        // The run is left to its callback, which may still come.
        throw std::runtime_error("a script did not finish in time: " + body.substr(0, 60));
    }
    ScriptRun finished = std::move(*run);
    delete run;
    if (!finished.error.empty()) {
        throw std::runtime_error("a script failed: " + finished.error);
    }
    return finished.value;
}

// Proportional set size, in kibibytes, of this process and every process it started (web,
// network and sandbox processes, helpers), from the kernel's per-process summaries.
long tree_pss_kib(pid_t root) {
    const auto table = quorvex::test::read_process_table();
    std::vector<pid_t> tree{root};
    for (const auto& [pid, process] : table) {
        if (quorvex::test::descends_from(table, pid, root)) {
            tree.push_back(pid);
        }
    }
    long total = 0;
    for (pid_t pid : tree) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            if (line.starts_with("Pss:")) {
                total += std::stol(line.substr(4));
                break;
            }
        }
    }
    return total;
}

struct Spread {
    double median = 0;
    double p99 = 0;
};

Spread spread_of(std::vector<double> samples) {
    if (samples.empty()) {
        return {};
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double fraction) {
        const auto index =
            static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
        return samples[std::min(index, samples.size() - 1)];
    };
    return {at(0.5), at(0.99)};
}

nlohmann::json spread_json(const std::vector<double>& samples) {
    const Spread spread = spread_of(samples);
    return {{"median", spread.median}, {"p99", spread.p99}, {"count", samples.size()}};
}

// A page loop that awaits `call` `count` times and answers the time of each, in milliseconds.
// performance.now() is coarse in the engine, so each sample times a batch of calls and is
// divided by its size.
std::string timed_loop(const std::string& call, int count, int batch) {
    return "const samples = [];"
           "for (let i = 0; i < " +
           std::to_string(count / batch) +
           "; i++) {"
           "  const start = performance.now();"
           "  for (let j = 0; j < " +
           std::to_string(batch) + "; j++) { await " + call +
           "; }"
           "  samples.push((performance.now() - start) / " +
           std::to_string(batch) +
           ");"
           "}"
           "return samples;";
}

std::vector<double> numbers(const nlohmann::json& value) {
    std::vector<double> out;
    for (const auto& item : value) {
        out.push_back(item.get<double>());
    }
    return out;
}

class Bench {
  public:
    explicit Bench(Browser& browser) : browser_(browser) {}

    WebKitWebView* shell() { return browser_.windows().view("main"); }

    std::string invoke_script(const std::string& command, const nlohmann::json& args) {
        return "window.__HOST__.core.invoke('" + command + "', " + args.dump() + ")";
    }

    nlohmann::json invoke(const std::string& command, const nlohmann::json& args = {}) {
        return run_in_view(shell(), "return await " + invoke_script(command, args) + ";");
    }

    // Waits until the view labelled `label` finishes a load after `since`; answers when.
    Clock::time_point wait_for_load(const std::string& label, Clock::time_point since) {
        Clock::time_point finished{};
        const bool loaded = loop_until([&] {
            const auto at = browser_.windows().last_load_finished(label);
            if (at && *at >= since) {
                finished = *at;
                return true;
            }
            return false;
        });
        if (!loaded) {
            throw std::runtime_error("no page loaded in " + label);
        }
        return finished;
    }

    nlohmann::json create_tabs(int count) {
        std::vector<double> samples;
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            const auto record = invoke("create_tab", {{"url", "quorvex://newtab"}});
            const std::string id = record.at("id");
            samples.push_back(milliseconds(wait_for_load(id, start) - start));
            tab_ids_.push_back(id);
        }
        return spread_json(samples);
    }

    nlohmann::json switch_tabs(int count) {
        std::vector<double> samples;
        for (int i = 0; i < count; ++i) {
            const std::string& id = tab_ids_[static_cast<std::size_t>(i) % tab_ids_.size()];
            GtkWindow* window = browser_.windows().window(id);
            if (gtk_widget_get_mapped(GTK_WIDGET(window))) {
                continue;
            }
            Clock::time_point mapped{};
            const gulong handler =
                g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer at) {
                                     *static_cast<Clock::time_point*>(at) = Clock::now();
                                 }),
                                 &mapped);
            const auto start = Clock::now();
            invoke("switch_tab", {{"tabId", id}});
            loop_until([&] { return mapped != Clock::time_point{}; });
            g_signal_handler_disconnect(window, handler);
            samples.push_back(milliseconds(mapped - start));
        }
        return spread_json(samples);
    }

    nlohmann::json navigate(int count, const std::string& url) {
        std::vector<double> samples;
        const std::string active = invoke("get_active_tab");
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            invoke("navigate_tab", {{"url", url}});
            samples.push_back(milliseconds(wait_for_load(active, start) - start));
        }
        return spread_json(samples);
    }

    nlohmann::json bridge_calls(const std::string& command, const nlohmann::json& args, int count,
                                int batch) {
        return spread_json(numbers(
            run_in_view(shell(), timed_loop(invoke_script(command, args), count, batch), 300s)));
    }

    // The floor of any bridge: a script message with a reply, answered at once by the host,
    // in a plain view of the same web context with nothing else installed.
    nlohmann::json bare_round_trip(int count, int batch) {
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor",
                                                                               nullptr);
        g_signal_connect(manager, "script-message-with-reply-received::floor",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                             g_autoptr(JSCValue) answer =
                                 jsc_value_new_string(jsc_value_get_context(value), "null");
                             webkit_script_message_reply_return_value(reply, answer);
                             return TRUE;
                         }),
                         nullptr);
        auto* view =
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", browser_.context(),
                                         "user-content-manager", manager, nullptr));
        g_object_unref(manager);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        webkit_web_view_load_html(view, "<!doctype html><title>floor</title>", "about:blank");
        loop_until([&] {
            return !webkit_web_view_is_loading(view) &&
                   webkit_web_view_get_estimated_load_progress(view) >= 1.0;
        });
        auto samples = numbers(run_in_view(
            view, timed_loop("window.webkit.messageHandlers.floor.postMessage('x')", count, batch),
            300s));
        gtk_widget_destroy(window);
        return spread_json(samples);
    }

    // Frames a game page draws in a second, in the active tab.
    nlohmann::json game_frames(const std::string& game) {
        const std::string active = invoke("get_active_tab");
        const auto start = Clock::now();
        invoke("navigate_tab", {{"url", "quorvex://games"}});
        wait_for_load(active, start);
        WebKitWebView* tab = browser_.windows().view(active);
        webkit_web_view_load_uri(tab, ("app://localhost/games/" + game).c_str());
        wait_for_load(active, Clock::now());
        loop_for(1s);
        const long pss = tree_pss_kib(getpid());
        const auto frames = run_in_view(tab,
                                        "let frames = 0; const end = performance.now() + 1000;"
                                        "await new Promise(done => { const step = () => {"
                                        "  frames++; performance.now() < end ?"
                                        "  requestAnimationFrame(step) : done(); };"
                                        "  requestAnimationFrame(step); });"
                                        "return frames;");
        return {{"frames_per_second", frames}, {"pss_mib", static_cast<double>(pss) / 1024.0}};
    }

  private:
    Browser& browser_;
    std::vector<std::string> tab_ids_;
};

nlohmann::json measure(Browser& browser) {
    Bench bench(browser);
    nlohmann::json out;
    const auto begun = Clock::now();
    bench.wait_for_load("main", begun - 1h);
    bench.wait_for_load("tab-1", begun - 1h);
    out["started_ms"] = milliseconds(Clock::now() - begun);
    loop_for(3s);
    const long settled = tree_pss_kib(getpid());
    out["create_tab_ms"] = bench.create_tabs(10);
    loop_for(3s);
    const long with_tabs = tree_pss_kib(getpid());
    out["pss_settled_mib"] = static_cast<double>(settled) / 1024.0;
    out["pss_ten_tabs_mib"] = static_cast<double>(with_tabs) / 1024.0;
    out["pss_per_tab_mib"] = static_cast<double>(with_tabs - settled) / 1024.0 / 10.0;
    out["switch_tab_ms"] = bench.switch_tabs(20);
    out["navigate_tab_ms"] = bench.navigate(10, "quorvex://newtab");
    out["navigate_games_ms"] = bench.navigate(5, "quorvex://games");
    out["get_active_tab_ms"] = bench.bridge_calls("get_active_tab", {}, 2000, 10);
    out["system_info_ms"] = bench.bridge_calls("system_info", {}, 500, 5);
    out["script_execute_ms"] = bench.bridge_calls("script_execute", {{"code", "2 + 2"}}, 200, 1);
    out["bare_round_trip_ms"] = bench.bare_round_trip(2000, 10);
    out["game"] = bench.game_frames("snake.html");
    return out;
}

}  // namespace

int main() {
    // Nothing the run stores may touch the user's own data: every per-user folder is a new one.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvex-browser-bench-XXXXXX").string();
    const char* home = mkdtemp(pattern.data());
    if (home == nullptr) {
        return 2;
    }
    const std::filesystem::path root(home);
    for (const auto& [name, variable] :
         {std::pair{"data", "XDG_DATA_HOME"}, std::pair{"cache", "XDG_CACHE_HOME"},
          std::pair{"config", "XDG_CONFIG_HOME"}}) {
        std::filesystem::create_directories(root / name);
        setenv(variable, (root / name).c_str(), 1);
    }
    quorvex::log::init_from_environment();
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "the benchmark needs an X11 display\n");
        return 2;
    }
    int status = 0;
    {
        quorvex::platform::BrowserOptions options;
        options.sandbox_helper = QUORVEX_SANDBOX_HELPER;
        options.legal_folder = QUORVEX_LEGAL_FOLDER;
        options.open_external = [](const std::string&) {};
        auto browser = Browser::start(options);
        if (!browser) {
            std::fprintf(stderr, "the browser did not start: %s\n", browser.error().c_str());
            return 1;
        }
        try {
            std::printf("%s\n", measure(**browser).dump().c_str());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "benchmark failed: %s\n", error.what());
            status = 1;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}
