// What pages can and cannot make the host do: frames of the page origin whose real origin is
// opaque, the dialogs of web pages and of the browser's own pages, files in the legal folder, and
// the sandbox the engine's web processes run in.

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../unit/temp_files.hpp"
#include "core/bridge_protocol.hpp"
#include "harness.hpp"
#include "platform/web_process_sandbox.hpp"

namespace quorvex::test {
namespace {

namespace fs = std::filesystem;
// The bridge's refusal text as a std::string, so the expected outcomes below can hold it as a JSON
// string value for each call the probe reports refused.
const std::string kForeignError(kForeignOriginError);

// A page of the page origin (served from the legal folder) that tries a command, a tab command
// and a window operation, and posts what came of each to its parent. With "?patch" it first
// dresses its window up as the page origin.
constexpr const char* kProbePage = R"HTML(<!DOCTYPE html><script>
(async () => {
  if (location.search === '?patch') {
    try { Object.defineProperty(window, 'origin', { get: () => 'app://localhost' }); } catch (_) {}
    EventTarget.prototype.dispatchEvent = new Proxy(EventTarget.prototype.dispatchEvent, {});
  }
  const outcome = (promise) => promise.then(() => 'answered', (error) => String(error));
  parent.postMessage({
    origin: self.origin,
    get_tabs: await outcome(__HOST__.core.invoke('get_tabs', {})),
    create_tab: await outcome(__HOST__.core.invoke('create_tab', { url: 'quorvex://newtab' })),
    window_op: await outcome(__HOST__.window.getCurrentWindow().isMaximized()),
  }, '*');
})();
</script>)HTML";

class FrameOriginTest : public BrowserTest {
  protected:
    void SetUp() override {
        // The probe is written before start() so it is already in the folder the browser is
        // started on.
        write_file(legal_.path() / "probe.html", kProbePage);
        platform::BrowserOptions options = quiet_options();
        options.legal_folder = legal_.path();
        start(options);
        ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
    }

    // Each test gets its own temporary folder, so probes from one test never leak into another.
    TempDir legal_{"quorvex-legal"};
};

// Each case frames the probe under one sandbox attribute and compares the four values the probe
// posts back; afterwards the tab list shows whether any create_tab really went through.
TEST_F(FrameOriginTest, OnlyFramesWhoseRealOriginIsThePageOriginRunCommands) {
    struct Case {
        std::string sandbox;
        std::string query;
        nlohmann::json outcome;
    };
    // "null" is how self.origin reads for an opaque origin; every call, command, tab command and
    // window operation alike, is expected to be refused.
    const nlohmann::json refused = {{"origin", "null"},
                                    {"get_tabs", kForeignError},
                                    {"create_tab", kForeignError},
                                    {"window_op", kForeignError}};
    // The patched probe makes self.origin read as the page origin, so only that field differs from
    // the refused outcome, while all three calls are still refused.
    nlohmann::json patched = refused;
    patched["origin"] = "app://localhost";
    const Case cases[] = {
        // Sandboxed without allow-same-origin: the address is the page origin's, the origin is
        // opaque.
        {"allow-scripts", "", refused},
        {"allow-scripts allow-forms allow-popups", "", refused},
        // What the page's own world claims changes nothing.
        {"allow-scripts", "?patch", patched},
        // The games hub's frames keep the page origin and run commands.
        {"allow-scripts allow-same-origin",
         "",
         {{"origin", "app://localhost"},
          {"get_tabs", "answered"},
          {"create_tab", "answered"},
          {"window_op", "answered"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sandbox + c.query);
        // The sandbox value and query are passed through nlohmann::json dump so they land in the
        // script as quoted string literals. The message listener is added before the frame is
        // appended so the probe's postMessage cannot arrive unheard, and the frame is removed so
        // the next case starts with none.
        const auto outcome = eval("main", R"JS(
            const got = new Promise(resolve => addEventListener('message', e => resolve(e.data),
                                                                { once: true }));
            const frame = document.createElement('iframe');
            frame.setAttribute('sandbox', )JS" +
                                              nlohmann::json(c.sandbox).dump() +
                                              R"JS();
            frame.src = 'app://localhost/legal/probe.html' + )JS" +
                                              nlohmann::json(c.query).dump() + R"JS(;
            document.body.appendChild(frame);
            const answer = await got;
            frame.remove();
            return answer;)JS");
        // Using the error text as the fallback puts a failed eval's message into the mismatch
        // report instead of hiding it.
        EXPECT_EQ(outcome.value_or(outcome.error()), c.outcome);
    }
    // Gives a create_tab that the host accepted time to add its tab before the tab list is read.
    pump_for(300ms);
    auto tabs = browser().state().tabs.lock();
    ASSERT_TRUE(tabs.has_value());
    // The single tab comes from the allow-same-origin case; any refused case that slipped through
    // would raise the count.
    EXPECT_EQ((*tabs)->size(), 1u) << "only the frame of the page origin opened a tab";
}

// Every script dialog the engine raises in a view, answered the way each test asks.
struct DialogLog {
    // One recorded dialog: its kind and its text, in the order the engine raised them.
    struct Seen {
        WebKitScriptDialogType type;
        std::string message;
    };
    std::vector<Seen> seen;
    // The answer handed to every confirm dialog; alerts ignore it.
    bool confirm_answer = false;
    // Held dialogs stay open (the page waits) until the test closes them.
    bool hold = false;
    // Dialogs kept open, each with a reference taken so it stays valid until close_held answers
    // it.
    std::vector<WebKitScriptDialog*> held;
    // The largest number of dialogs held at the same moment; 1 proves the page never had two open
    // together.
    std::size_t most_open = 0;

    // Records the dialog, answers a confirm, and keeps it open when hold is set. Returning TRUE
    // stops other handlers, so the engine shows no dialog of its own; a dialog not referenced here
    // is answered as soon as the handler returns, which is why an unheld alert returns at once.
    static gboolean on_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        auto* log = static_cast<DialogLog*>(data);
        const auto type = webkit_script_dialog_get_dialog_type(dialog);
        log->seen.push_back({type, webkit_script_dialog_get_message(dialog)});
        // The answer is set before the handler returns, so the page's confirm() sees it.
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
            webkit_script_dialog_confirm_set_confirmed(dialog, log->confirm_answer);
        }
        if (log->hold) {
            log->held.push_back(webkit_script_dialog_ref(dialog));
            log->most_open = std::max(log->most_open, log->held.size());
        }
        return TRUE;
    }

    // webkit_script_dialog_close answers each held dialog and lets the page go on; the unref drops
    // the reference taken in on_dialog, and clearing the list keeps a second call from closing the
    // same dialogs again.
    void close_held() {
        for (WebKitScriptDialog* dialog : held) {
            webkit_script_dialog_close(dialog);
            webkit_script_dialog_unref(dialog);
        }
        held.clear();
    }
};

// Serves a plain site, opens it as tab-1 and listens to that tab's dialogs only, recording how
// many top-level windows exist so tests can prove no window was added.
class DialogTest : public BrowserTest {
  protected:
    void SetUp() override {
        server_.serve("/page.html", "<!DOCTYPE html><title>site</title><p>a web site</p>");
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
        ASSERT_TRUE(browser().tabs().create_tab(server_.url("/page.html"), std::nullopt));
        WebKitWebView* tab = wait_for_page("tab-1", server_.url("/page.html"));
        ASSERT_NE(tab, nullptr);
        // Connected to tab-1's view alone, so only the web site's dialogs reach log_.
        g_signal_connect(tab, "script-dialog", G_CALLBACK(&DialogLog::on_dialog), &log_);
        toplevels_before_ = toplevel_count();
    }

    // Held dialogs are answered before the browser is torn down, so no page is left waiting inside
    // an alert.
    void TearDown() override {
        log_.close_held();
        BrowserTest::TearDown();
    }

    // gtk_window_list_toplevels hands over a new list of windows it does not reference, so only
    // the list itself is freed.
    static std::size_t toplevel_count() {
        GList* list = gtk_window_list_toplevels();
        const std::size_t count = g_list_length(list);
        g_list_free(list);
        return count;
    }

    LoopbackServer server_;
    DialogLog log_;
    std::size_t toplevels_before_ = 0;
};

TEST_F(DialogTest, AWebPagesConfirmReallyAsksAndItsAlertWaits) {
    struct Case {
        bool answer;
        nlohmann::json page_sees;
    };
    // Each expected array holds the value's typeof, the value, and the branch the page took, so a
    // truthy non-boolean answer would fail the first field.
    const Case cases[] = {
        {true, {"boolean", true, "yes branch"}},
        {false, {"boolean", false, "no branch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        log_.seen.clear();
        log_.confirm_answer = c.answer;
        const auto sees = eval("tab-1", R"JS(
            const answer = confirm('Delete everything?');
            return [typeof answer, answer, answer ? 'yes branch' : 'no branch'];)JS");
        // confirm() returning the handler's answer shows the dialog really asked and the page
        // blocked on it.
        EXPECT_EQ(sees.value_or(sees.error()), c.page_sees);
        ASSERT_EQ(log_.seen.size(), 1u);
        EXPECT_EQ(log_.seen[0].type, WEBKIT_SCRIPT_DIALOG_CONFIRM);
        EXPECT_EQ(log_.seen[0].message, "Delete everything?");
    }
    log_.seen.clear();
    // 'after' comes back only once the alert has been answered, here at once because the dialog is
    // not held.
    EXPECT_EQ(eval("tab-1", "alert('Hello from the site'); return 'after';"), "after");
    ASSERT_EQ(log_.seen.size(), 1u);
    EXPECT_EQ(log_.seen[0].type, WEBKIT_SCRIPT_DIALOG_ALERT);
    EXPECT_EQ(log_.seen[0].message, "Hello from the site");
    // The site's alert went through the engine's dialog signal, not the host's message box, and
    // opened no top-level window.
    EXPECT_EQ(browser().windows().message_boxes_shown(), 0) << "no host window for a web page";
    EXPECT_EQ(toplevel_count(), toplevels_before_);
}

TEST_F(DialogTest, FiftyAlertsFromAWebPageAreOneDialogAtATime) {
    // With hold set, each alert stays open until the loop below closes it, so the page cannot move
    // past it.
    log_.hold = true;
    // Started without waiting for an answer: the page is busy with its dialogs until the end.
    const char* loop =
        "for (let i = 0; i < 50; i++) alert('alert ' + i);"
        "document.title = 'all answered';";
    // A length of -1 means the script is NUL-terminated, and with no callback the call returns at
    // once while the page sits in its first alert.
    webkit_web_view_evaluate_javascript(view("tab-1"), loop, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    for (std::size_t answered = 0; answered < 50; ++answered) {
        // Waits for the next alert; ASSERT stops the test if one never arrives.
        ASSERT_TRUE(pump_until([&] { return !log_.held.empty(); }, 10s))
            << "alert " << answered << " never came";
        // While one is open the page waits: no second dialog and no window appears.
        pump_for(20ms);
        // After 20 ms of pumping, exactly one dialog must still be open, since the page is blocked
        // on it.
        EXPECT_EQ(log_.held.size(), 1u);
        EXPECT_EQ(toplevel_count(), toplevels_before_);
        log_.close_held();
    }
    // The title is set only after the fiftieth alert, so it proves the loop ran to the end.
    EXPECT_TRUE(pump_until(
        [&] { return std::string(webkit_web_view_get_title(view("tab-1"))) == "all answered"; }));
    EXPECT_EQ(log_.most_open, 1u);
    // Fifty dialogs with messages 0 to 49 in order: none was dropped, merged or reordered.
    ASSERT_EQ(log_.seen.size(), 50u);
    for (std::size_t i = 0; i < log_.seen.size(); ++i) {
        EXPECT_EQ(log_.seen[i].message, "alert " + std::to_string(i));
    }
    EXPECT_EQ(browser().windows().message_boxes_shown(), 0);
}

// The browser's own pages keep the host's message box, which returns at once; one box per
// window, showing the latest text.
TEST_F(DialogTest, AlertsOfTheBrowsersOwnPagesShareOneBoxPerWindow) {
    // A browser page opened in a tab, so the shell and a tab each have a page of their own that
    // raises alerts.
    ASSERT_TRUE(browser().tabs().create_tab(std::string("quorvex://newtab"), std::nullopt));
    ASSERT_NE(wait_for_page("tab-2", "app://localhost/"), nullptr);
    // Counted after tab-2 exists, so the one window added below is the message box.
    const std::size_t before = toplevel_count();
    // The host's box does not block, so all fifty alerts return and the script returns at once.
    EXPECT_EQ(eval("main", "for (let i = 0; i < 50; i++) alert('alert ' + i); return 'returned';"),
              "returned");
    EXPECT_TRUE(
        pump_until([&] { return browser().windows().last_message_box_text() == "alert 49"; }));
    // Fifty alerts raised one box, whose text ends as the last alert's.
    EXPECT_EQ(browser().windows().message_boxes_shown(), 1);
    EXPECT_EQ(toplevel_count(), before + 1);
    // The tab's alert also returns straight away and brings the count of boxes to two.
    EXPECT_EQ(eval("tab-2", "alert('from the tab'); return true;"), true);
    EXPECT_TRUE(
        pump_until([&] { return browser().windows().last_message_box_text() == "from the tab"; }));
    EXPECT_EQ(browser().windows().message_boxes_shown(), 2);
    EXPECT_TRUE(log_.seen.empty()) << "the engine raised no dialog for the browser's own pages";
}

// Plants a page and a style sheet the folder may serve, and four files whose content would run the
// create_tab command if it ever ran as script.
class LegalFolderTest : public BrowserTest {
  protected:
    void SetUp() override {
        // The planted command adds a tab, so an empty tab list at the end shows that none of the
        // planted copies ran.
        const std::string attack = "__HOST__.core.invoke('create_tab', {url: 'quorvex://newtab'})";
        write_file(legal_.path() / "terms-of-service.html", "<title>terms</title>terms here");
        write_file(legal_.path() / "legal.css", "body { color: red }");
        write_file(legal_.path() / "evil.svg",
                   "<svg xmlns='http://www.w3.org/2000/svg'><script>" + attack + "</script></svg>");
        write_file(
            legal_.path() / "evil.xhtml",
            "<html xmlns='http://www.w3.org/1999/xhtml'><script>" + attack + "</script></html>");
        write_file(legal_.path() / "evil.xml", "<?xml version='1.0'?><x>evil</x>");
        write_file(legal_.path() / "evil.js", attack);
        platform::BrowserOptions options = quiet_options();
        options.legal_folder = legal_.path();
        start(options);
        ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
    }

    TempDir legal_{"quorvex-legal"};
};

// Fetches each path from the shell and checks the header, the type and the body; a disallowed file
// must come back as the splash page rather than its own content.
TEST_F(LegalFolderTest, ServesOnlyDocumentsAndStyleSheetsAndNothingIsSniffed) {
    struct Case {
        const char* path;
        const char* body_contains;
        const char* type;
    };
    const Case cases[] = {
        {"/legal/terms-of-service.html", "terms here", "text/html"},
        {"/legal/legal.css", "color: red", "text/css"},
        // Anything else in the folder is as good as missing: the splash page answers.
        {"/legal/evil.svg", "Loading browser shell...", "text/html"},
        {"/legal/evil.xhtml", "Loading browser shell...", "text/html"},
        {"/legal/evil.xml", "Loading browser shell...", "text/html"},
        {"/legal/evil.js", "Loading browser shell...", "text/html"},
        {"/index.html", "Loading browser shell...", "text/html"},
        {"/kavrel-gpu-test.js", "", "text/javascript"},
        {"/no/such/page", "Loading browser shell...", "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto fetched =
            eval("main", std::string("const r = await fetch(") + nlohmann::json(c.path).dump() +
                             "); return { type: r.headers.get('content-type'), "
                             "sniff: r.headers.get('x-content-type-options'), "
                             "body: await r.text() };");
        ASSERT_TRUE(fetched.has_value()) << fetched.error();
        EXPECT_EQ((*fetched)["sniff"], "nosniff");
        // A substring match, so a type carrying a charset parameter still passes.
        EXPECT_NE((*fetched)["type"].get<std::string>().find(c.type), std::string::npos)
            << fetched->dump();
        // find("") is 0, so for the script row with an empty expectation only its header and type
        // are checked.
        EXPECT_NE((*fetched)["body"].get<std::string>().find(c.body_contains), std::string::npos);
        // No response, splash page included, may carry the planted command text.
        EXPECT_EQ((*fetched)["body"].get<std::string>().find("__HOST__"), std::string::npos);
    }
    // Opened as documents, the planted files run nothing.
    for (const char* path : {"/legal/evil.svg", "/legal/evil.xhtml"}) {
        SCOPED_TRACE(path);
        // The two planted documents that could carry script are opened as frames and given until
        // onload to do anything.
        ASSERT_TRUE(eval("main", std::string(R"JS(
            const frame = document.createElement('iframe');
            frame.src = )JS") + nlohmann::json(path).dump() +
                                     R"JS(;
            document.body.appendChild(frame);
            await new Promise(resolve => frame.onload = resolve);
            return true;)JS"));
    }
    // Leaves time for a planted command to have added a tab before the list is read.
    pump_for(500ms);
    auto tabs = browser().state().tabs.lock();
    ASSERT_TRUE(tabs.has_value());
    EXPECT_TRUE((*tabs)->empty()) << "a planted file ran a command";
}

// The engine's sandbox must be on exactly when bubblewrap was found to work here; where it is on,
// each web process must run under a seccomp filter and in a mount namespace apart from the test's.
TEST_F(BrowserTest, WebProcessesRunInTheBubblewrapSandboxWhereItWorks) {
    // Support is judged before start(), so the expectation is fixed before the browser sets up its
    // context.
    const platform::SandboxSupport& support = platform::web_process_sandbox_support();
    start();
    ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
    // Checked before the skip, so a host without a working sandbox must still start with it off.
    EXPECT_EQ(webkit_web_context_get_sandbox_enabled(browser().context()), support.works);
    if (!support.works) {
        GTEST_SKIP() << "no sandbox here: " << support.reason;
    }
    // The kernel cuts command names to 15 characters.
    const auto web_processes = descendants_named("WebKitWebProces");
    ASSERT_FALSE(web_processes.empty());
    for (const pid_t pid : web_processes) {
        SCOPED_TRACE(pid);
        const fs::path process = "/proc/" + std::to_string(pid);
        std::ifstream status(process / "status");
        std::string text((std::istreambuf_iterator<char>(status)), {});
        // Seccomp mode 2 in /proc status is the kernel's filter mode.
        EXPECT_NE(text.find("Seccomp:\t2"), std::string::npos);
        // Each process's mount namespace link differs from the test's own, so the process sees a
        // filesystem of its own.
        EXPECT_NE(fs::read_symlink(process / "ns" / "mnt"), fs::read_symlink("/proc/self/ns/mnt"));
    }
}

// The browser's own pages draw without accelerated compositing, which spares the memory of GL
// drawn in software; a web site keeps the engine's default, and a tab that goes from one kind of
// page to the other changes with it.
TEST_F(BrowserTest, OwnPagesDrawWithoutCompositingAndWebSitesKeepTheDefault) {
    // The steps run in order and share site_tab, each returning the label whose view's policy is
    // read; the engine's default comes from a fresh WebKitSettings.
    LoopbackServer server;
    server.serve("/site.html", "<!doctype html><title>site</title><p>a web site</p>");
    const std::string site = server.url("/site.html");
    start();
    ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
    const auto policy = [&](const std::string& label) {
        return webkit_settings_get_hardware_acceleration_policy(
            webkit_web_view_get_settings(browser().windows().view(label)));
    };
    g_autoptr(WebKitSettings) fresh = webkit_settings_new();
    const auto engine_default = webkit_settings_get_hardware_acceleration_policy(fresh);
    // If the engine's default were NEVER, own pages and sites could not be told apart.
    ASSERT_NE(engine_default, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    std::string site_tab;
    struct Step {
        std::string what;
        std::function<std::string()> act;  // answers the label of the window to look at
        WebKitHardwareAccelerationPolicy expected;
    };
    const Step steps[] = {
        {"the shell", [] { return std::string("main"); },
         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
        {"a tab opened on a web site",
         [&] {
             auto created = invoke("main", "create_tab", {{"url", site}});
             EXPECT_TRUE(created.has_value());
             // A failed create_tab leaves the label empty, which the loop's ASSERT catches before
             // reading a policy.
             site_tab = created ? (*created)["id"].get<std::string>() : "";
             EXPECT_NE(wait_for_page(site_tab, site), nullptr);
             return site_tab;
         },
         engine_default},
        {"the site's tab navigated to the new-tab page",
         [&] {
             // navigate_tab is given only a url; waiting on site_tab's view confirms that this tab
             // is the one that moved.
             EXPECT_TRUE(invoke("main", "navigate_tab", {{"url", "quorvex://newtab"}}));
             EXPECT_NE(wait_for_page(site_tab, "app://localhost/newtab.html"), nullptr);
             return site_tab;
         },
         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
        {"a page of the browser that leaves for the site by a link",
         [&] {
             // The page itself leaves by setting location, not through a command, so the policy
             // must follow a page-driven navigation too.
             EXPECT_TRUE(eval(site_tab, "location.href = " + nlohmann::json(site).dump() + ";"));
             EXPECT_NE(wait_for_page(site_tab, site), nullptr);
             return site_tab;
         },
         engine_default},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string label = step.act();
        ASSERT_FALSE(label.empty());
        EXPECT_EQ(policy(label), step.expected);
    }
    // After all the switches the site's document is loaded and scriptable again.
    EXPECT_EQ(eval(site_tab, "return document.title;"), "site") << "the site still draws";
}

// Stand-ins for bubblewrap, for the ways trying it can fail.
TEST(WebProcessSandbox, SupportIsTriedAndEveryFailureFallsBackInTime) {
    TempDir folder("quorvex-bwrap");
    const auto program = [&](const std::string& name, const std::string& body) {
        const fs::path path = folder.path() / name;
        write_file(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    };
    const fs::path works = program("works", "exit 0");
    const fs::path proxy = program("proxy", "exit 0");
    struct Case {
        fs::path bubblewrap;
        fs::path dbus_proxy;
        bool works;
        std::string reason_contains;
    };
    // A working pair expects an empty reason fragment, which any reason matches; each failing case
    // names the fragment its reason must hold.
    const Case cases[] = {
        {works, proxy, true, ""},
        {folder.path() / "missing", proxy, false, "is missing"},
        {works, folder.path() / "missing", false, "is missing"},
        {program("refuses", "echo 'No permissions to create new namespace' >&2; exit 1"), proxy,
         false, "cannot make a sandbox here"},
        {program("crashes", "kill -SEGV $$"), proxy, false, "cannot make a sandbox here"},
        {program("hangs", "exec sleep 30"), proxy, false, "did not finish in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bubblewrap.filename().string() + " " + c.dbus_proxy.filename().string());
        const auto started = std::chrono::steady_clock::now();
        const auto support = platform::try_bubblewrap(c.bubblewrap, c.dbus_proxy, 500ms);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(support.works, c.works);
        EXPECT_NE(support.reason.find(c.reason_contains), std::string::npos) << support.reason;
    }
}

}  // namespace
}  // namespace quorvex::test
