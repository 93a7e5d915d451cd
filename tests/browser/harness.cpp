/*
 * Helpers that let a test drive the browser from its own thread: they spin the default GLib main
 * context while waiting, run page script through WebKit's async function call and collect its
 * result as JSON, send pointer clicks, find child processes, and serve fixed pages over loopback
 * HTTP with libsoup. BrowserTest ties these together: start() builds the browser with hooks that
 * record external opens and save-dialog offers, view() and wait_for_page() find views by label,
 * and eval() and invoke() run script in them through run_in_view. The script callbacks and page
 * loads these helpers wait for are dispatched inside pump_until.
 */
#include "harness.hpp"

#include <libsoup/soup.h>

#include <unistd.h>

#include <map>
#include <thread>

#include "../support/process_table.hpp"

namespace quorvex::test {

// Checks `done` before each iteration, so a condition already true returns at once even with a
// zero timeout. The iteration does not block; when it dispatched nothing the loop sleeps 2 ms
// instead of spinning. The deadline is checked only between iterations, so one long dispatch can
// run past the timeout.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(2ms);
        }
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // The outer limit is the duration plus a second, so the deadline check in the predicate ends
    // the wait rather than pump_until's own limit; the answer is ignored because running out is
    // the point.
    pump_until([&] { return std::chrono::steady_clock::now() >= deadline; }, duration + 1s);
}

namespace {

// Shared between run_in_view and the completion callback; `finished` is the only thing the waiting
// side polls.
struct ScriptRun {
    bool finished = false;
    std::expected<nlohmann::json, std::string> result = std::unexpected(std::string("timed out"));
};

// A null value means the call failed and carries the GError text; undefined becomes JSON null;
// anything else is serialised by JavaScriptCore without indentation and parsed without exceptions,
// so text that does not parse yields a discarded json value. For example `return [1, 'a']` arrives
// as the text [1,"a"] and becomes a two-element array.
void on_script_finished(GObject* source, GAsyncResult* async_result, gpointer data) {
    auto* run = static_cast<ScriptRun*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(source), async_result, &error);
    if (value == nullptr) {
        run->result = std::unexpected(std::string(error != nullptr ? error->message : "failed"));
    } else if (jsc_value_is_undefined(value)) {
        run->result = nlohmann::json();
    } else {
        g_autofree char* json = jsc_value_to_json(value, 0);
        run->result =
            json == nullptr ? nlohmann::json() : nlohmann::json::parse(json, nullptr, false);
    }
    // Set last, after the result is stored, because the pump predicate reads only this flag.
    run->finished = true;
}

}  // namespace

std::expected<nlohmann::json, std::string> run_in_view(WebKitWebView* view, const std::string& body,
                                                       std::chrono::milliseconds timeout) {
    if (view == nullptr) {
        return std::unexpected(std::string("no such view"));
    }
    // The run owns itself until its callback came, so a timed-out run cannot write to freed
    // memory.
    auto* run = new ScriptRun();
    // Length -1 marks a NUL-terminated body; no arguments, world name or source URI are given, so
    // it runs in the page's default world.
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, &on_script_finished, run);
    if (!pump_until([run] { return run->finished; }, timeout)) {
        return std::unexpected(std::string("the script did not finish in time"));
    }
    // Copied out before the delete, since the run is freed only on this path, after its callback
    // has come.
    auto result = run->result;
    delete run;
    return result;
}

void click(WebKitWebView* view, double x, double y) {
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
    // Press then release, each as its own event handed synchronously to GTK's main event handler,
    // with x and y taken in the coordinates of the view's window.
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // The event holds its own reference on the window, which freeing the event drops, so the
        // widget keeps its window across both passes.
        event->button.window = GDK_WINDOW(g_object_ref(target));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        // Attaching the default seat's pointer gives the event a source device, as a real click
        // has.
        gdk_event_set_device(
            event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

struct LoopbackServer::State {
    SoupServer* server = nullptr;
    std::string base;
    std::map<std::string, Response> pages;
};

std::vector<pid_t> descendants_named(const std::string& name) {
    const auto table = read_process_table();
    std::vector<pid_t> found;
    for (const auto& [pid, process] : table) {
        // Zombies (state 'Z') are skipped because they have already exited; ancestry is checked
        // against this process's pid within the same table snapshot.
        if (process.name == name && process.state != 'Z' && descends_from(table, pid, getpid())) {
            found.push_back(pid);
        }
    }
    return found;
}

std::string listen_on_loopback(SoupServer* server) {
    g_autoptr(GError) error = nullptr;
    // Port 0 lets the system pick a free port; on failure the error is dropped and the empty text
    // is the only sign.
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        return "";
    }
    std::string base;
    GSList* uris = soup_server_get_uris(server);
    if (uris != nullptr) {
        g_autofree char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
        base = text;
        if (base.ends_with('/')) {
            base.pop_back();
        }
    }
    // The list and each GUri in it belong to the caller, so both are released; an empty list is
    // null and frees nothing.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return base;
}

LoopbackServer::LoopbackServer() : state_(std::make_unique<State>()) {
    state_->server = soup_server_new(nullptr, nullptr);
    // A null path registers the handler for every request. It looks the request path up exactly in
    // `pages`, so a query string is not part of the key and an unknown path gets a bare 404 with
    // no body.
    soup_server_add_handler(
        state_->server, nullptr,
        +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
            auto* state = static_cast<State*>(data);
            auto page = state->pages.find(path);
            if (page == state->pages.end()) {
                soup_server_message_set_status(message, 404, nullptr);
                return;
            }
            soup_server_message_set_status(message, page->second.status, nullptr);
            SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
            for (const auto& [name, value] : page->second.headers) {
                soup_message_headers_append(headers, name.c_str(), value.c_str());
            }
            // SOUP_MEMORY_COPY lets a later serve() replace the map entry without touching a
            // response already handed over.
            soup_server_message_set_response(message, page->second.content_type.c_str(),
                                             SOUP_MEMORY_COPY, page->second.body.data(),
                                             page->second.body.size());
        },
        state_.get(), nullptr);
    // Listening starts only after the handler is in place; if it fails, `base` stays empty and
    // url() answers just the path.
    state_->base = listen_on_loopback(state_->server);
}

LoopbackServer::~LoopbackServer() {
    soup_server_disconnect(state_->server);
    g_object_unref(state_->server);
}

void LoopbackServer::serve(const std::string& path, const std::string& html) {
    // Replaces any page already at `path`.
    state_->pages[path] = Response{html, "text/html", 200, {}};
}

void LoopbackServer::serve(const std::string& path, Response response) {
    state_->pages[path] = std::move(response);
}

std::string LoopbackServer::url(const std::string& path) const {
    return state_->base + path;
}

void BrowserTest::SetUp() {}

void BrowserTest::TearDown() {
    // The browser goes first, then the loop runs 50 ms so work queued by its teardown is
    // dispatched before the next test starts another.
    browser_.reset();
    pump_for(50ms);
}

platform::BrowserOptions BrowserTest::quiet_options() {
    platform::BrowserOptions options;
    options.open_first_tab = false;
    return options;
}

void BrowserTest::start(platform::BrowserOptions options) {
    // These fields are set from the fixture on every start, overriding whatever the caller put in
    // them.
    options.sandbox_helper = QUORVEX_SANDBOX_HELPER;
    options.secret_service = use_secret_service_;
    // The test executable lives deeper in the build folder than the browser, where the browser's
    // own search for its legal documents does not look, so it is told where they are.
    if (options.legal_folder.empty()) {
        options.legal_folder = QUORVEX_LEGAL_FOLDER;
    }
    // Both hooks capture `this`; TearDown resets the browser before the fixture goes, so the hooks
    // never outlive it.
    options.open_external = [this](const std::string& uri) { opened_externally_.push_back(uri); };
    options.choose_save_file = [this](const std::string& suggested_name) {
        save_dialog_offers_.push_back(suggested_name);
        // The answer is read at call time, so a test may change it between dialogs.
        return save_dialog_answer_;
    };
    auto started = platform::Browser::start(options);
    // A failed start aborts only start() itself and leaves `browser_` null.
    ASSERT_TRUE(started.has_value()) << started.error();
    browser_ = std::move(*started);
}

WebKitWebView* BrowserTest::view(const std::string& label) {
    return browser_->windows().view(label);
}

WebKitWebView* BrowserTest::wait_for_page(const std::string& label, const std::string& uri_prefix) {
    WebKitWebView* found = nullptr;
    // The wait's answer is not checked, so after the default ten seconds this answers the last
    // view seen, which may be null.
    pump_until([&] {
        found = view(label);
        if (found == nullptr || webkit_web_view_is_loading(found)) {
            return false;
        }
        const char* uri = webkit_web_view_get_uri(found);
        if (uri == nullptr || !std::string(uri).starts_with(uri_prefix)) {
            return false;
        }
        // A new view reports its address before the document at that address has replaced
        // the initial empty one, so the document itself must be at the address too.
        auto ready = run_in_view(found, "return [document.readyState, location.href];", 2s);
        return ready && ready->is_array() && (*ready)[0] == "complete" && (*ready)[1].is_string() &&
               (*ready)[1].get<std::string>().starts_with(uri_prefix);
    });
    return found;
}

std::expected<nlohmann::json, std::string> BrowserTest::eval(const std::string& label,
                                                             const std::string& body,
                                                             std::chrono::milliseconds timeout) {
    return run_in_view(view(label), body, timeout);
}

std::expected<nlohmann::json, std::string> BrowserTest::invoke(const std::string& label,
                                                               const std::string& command,
                                                               const nlohmann::json& args) {
    // The command name goes through JSON so quotes and backslashes are escaped; for example
    // create_tab with {"url":"x"} becomes invoke("create_tab", {"url":"x"}). A rejection is caught
    // in the page and turned into text, so only a failure of the script itself reaches the first
    // error branch.
    const std::string body = "try { return { ok: true, value: await window.__HOST__.core.invoke(" +
                             nlohmann::json(command).dump() + ", " + args.dump() +
                             ") }; } catch (e) { return { ok: false, error: String(e) }; }";
    auto answer = eval(label, body);
    if (!answer) {
        return std::unexpected("script failed: " + answer.error());
    }
    if (!answer->is_object() || !(*answer)["ok"].is_boolean()) {
        return std::unexpected("unexpected answer: " + answer->dump());
    }
    if ((*answer)["ok"].get<bool>()) {
        // A command that resolved to undefined loses `value` in JSON, and this non-const lookup
        // then answers null.
        return (*answer)["value"];
    }
    return std::unexpected((*answer)["error"].get<std::string>());
}

}  // namespace quorvex::test
