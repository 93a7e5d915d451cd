// The page origin, the bridge and the dispatcher, seen from real pages in real views.

#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "core/bridge_protocol.hpp"
#include "core/config.hpp"
#include "harness.hpp"

namespace quorvex::test {
namespace {

// Copying kForeignOriginError into a std::string lets EXPECT_EQ compare by content against
// answer.error(), against json string values and against a rejected promise turned into a string.
// Every refusal of a call from outside the app origin must carry exactly this text.
const std::string kForeignError(kForeignOriginError);

class BridgeTest : public BrowserTest {
  protected:
    void SetUp() override {
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
    }
};

TEST_F(BridgeTest, MainWindowHasItsAttributes) {
    GtkWindow* main = browser().windows().window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(gtk_window_get_title(main), "QuorvexAI Browser — The Truth Prism");
    EXPECT_FALSE(gtk_window_get_decorated(main));
    int width = 0, height = 0;
    gtk_window_get_size(main, &width, &height);
    EXPECT_EQ(width, 1400);
    EXPECT_EQ(height, 900);
    EXPECT_STREQ(webkit_web_view_get_uri(view("main")), "app://localhost/shell.html");
}

TEST_F(BridgeTest, MainWindowCannotShrinkBelowItsMinimum) {
    GtkWindow* main = browser().windows().window("main");
    // 300x200 is below the window's minimum. pump_for lets GTK handle the request, and the size
    // read back must be clamped to at least 800x600.
    gtk_window_resize(main, 300, 200);
    pump_for(300ms);
    int width = 0, height = 0;
    gtk_window_get_size(main, &width, &height);
    EXPECT_GE(width, 800);
    EXPECT_GE(height, 600);
}

TEST_F(BridgeTest, BridgeOffersItsMembersBeforePageScriptsRun) {
    // eval runs the script body in the page with await allowed. The object is compared whole, so a
    // missing or extra key fails too. Object.isFrozen checks that page scripts cannot swap out
    // bridge members, and the two `in` checks make sure invoke and process are not exposed at the
    // top level.
    auto shape = eval("main", R"JS(
        const h = window.__HOST__;
        const w = h.window.getCurrentWindow();
        return {
          invoke: typeof h.core.invoke,
          windowOps: ['minimize', 'isMaximized', 'maximize', 'unmaximize', 'close']
                       .every(op => typeof w[op] === 'function'),
          version: await h.app.getVersion(),
          groups: ['event', 'path', 'dialog', 'os', 'shell'].every(g => typeof h[g] === 'object'),
          topLevelInvoke: 'invoke' in h,
          process: 'process' in h,
          frozen: Object.isFrozen(h),
        };)JS");
    ASSERT_TRUE(shape.has_value()) << shape.error();
    EXPECT_EQ(*shape, (nlohmann::json{{"invoke", "function"},
                                      {"windowOps", true},
                                      {"version", "1.0.0"},
                                      {"groups", true},
                                      {"topLevelInvoke", false},
                                      {"process", false},
                                      {"frozen", true}}));
}

TEST_F(BridgeTest, AppPageReadsTheEmptyTabList) {
    // With no tabs open, get_tabs answers an empty array and get_active_tab answers JSON null.
    EXPECT_EQ(invoke("main", "get_tabs", nlohmann::json::object()), nlohmann::json::array());
    EXPECT_EQ(invoke("main", "get_active_tab", nlohmann::json::object()), nlohmann::json());
    // A command that answers nothing resolves with null.
    EXPECT_EQ(invoke("main", "add_bookmark", {{"title", "t"}, {"url", "u"}, {"extra", 1}}),
              nlohmann::json());
}

TEST_F(BridgeTest, MalformedCallsAreRejectedAndTheHostKeepsAnswering) {
    // Each case names a call that must fail and a word that its error text must contain.
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* error_mentions;
    };
    // Command names are matched exactly, so a different case ("Get_Tabs") or a trailing space
    // fails lookup. Arguments are checked by name and by type: "tab_id" does not stand in for
    // tabId, and the number 7 is not a tab id.
    const Case cases[] = {
        {"no_such_command", nlohmann::json::object(), "not found"},
        {"Get_Tabs", nlohmann::json::object(), "not found"},
        {"get_tabs ", nlohmann::json::object(), "not found"},
        {"switch_tab", nlohmann::json::object(), "tabId"},
        {"switch_tab", {{"tab_id", "tab-1"}}, "tabId"},
        {"switch_tab", {{"tabId", 7}}, "tabId"},
        {"add_bookmark", {{"title", 5}, {"url", "x"}}, "title"},
        {"create_tab", {{"incognito", "yes"}}, "incognito"},
        {"navigate_tab", {{"url", nullptr}}, "url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto answer = invoke("main", c.command, c.args);
        EXPECT_FALSE(answer.has_value()) << c.command << " " << c.args.dump();
        // error() is only read on a failed answer, so a call that wrongly succeeded skips to the
        // next case after its failure is recorded.
        if (answer.has_value()) {
            continue;
        }
        EXPECT_NE(answer.error().find(c.error_mentions), std::string::npos)
            << c.command << ": " << answer.error();
    }
    // After every refusal the host still answers, and the empty lists show that no refused call
    // changed any state.
    EXPECT_EQ(invoke("main", "get_tabs"), nlohmann::json::array());
    EXPECT_EQ(invoke("main", "get_bookmarks"), nlohmann::json::array())
        << "the rejected add_bookmark stored nothing";
    EXPECT_EQ(browser().windows().labels(), std::vector<std::string>{"main"})
        << "no rejected call opened a window";
}

TEST_F(BridgeTest, AlertShowsANativeBoxAndReturnsAtOnce) {
    // The script goes on past alert and returns 'returned', so alert does not block the page; the
    // host counts the native box and keeps its text.
    auto after = eval("main", "alert('Saved!'); return 'returned';");
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ(*after, "returned");
    EXPECT_EQ(browser().windows().message_boxes_shown(), 1);
    EXPECT_EQ(browser().windows().last_message_box_text(), "Saved!");
}

TEST_F(BridgeTest, ConfirmAnswersARejectedPromiseAndShowsNothing) {
    // A Promise is truthy, so `answer ? ...` takes the yes branch even though the promise rejects.
    // Expected result: [true, 'yes branch', 'rejected'], with no message box shown.
    auto outcome = eval("main", R"JS(
        const answer = confirm('Really?');
        const truthy = answer ? 'yes branch' : 'no branch';
        const settled = await answer.then(() => 'resolved', () => 'rejected');
        return [answer instanceof Promise, truthy, settled];)JS");
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(*outcome, (nlohmann::json{true, "yes branch", "rejected"}));
    EXPECT_EQ(browser().windows().message_boxes_shown(), 0);
}

TEST_F(BridgeTest, WindowOperationsActOnTheCallersWindow) {
    auto maximized = eval("main", "return await __HOST__.window.getCurrentWindow().isMaximized();");
    ASSERT_TRUE(maximized.has_value()) << maximized.error();
    EXPECT_EQ(*maximized, false);
    auto platform = eval("main", "return await __HOST__.os.platform();");
    EXPECT_EQ(platform, "linux");
    // A file: URL is refused with a reason containing "only opens", and nothing is handed to the
    // system. The rejection is turned into a string so the eval itself succeeds.
    auto refused = eval("main", R"JS(
        return await __HOST__.shell.open('file:///etc/passwd').then(() => 'opened', e => String(e));)JS");
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->get<std::string>().find("only opens"), std::string::npos) << *refused;
    EXPECT_TRUE(opened_externally_.empty());
    // A mailto: URL resolves with JSON null, and it is recorded once in opened_externally_.
    EXPECT_EQ(eval("main", "return await __HOST__.shell.open('mailto:a@example.com');"), nullptr);
    EXPECT_EQ(opened_externally_, std::vector<std::string>{"mailto:a@example.com"});
}

// Framework operations go through their own table: unknown names and bad arguments are
// refused with a reason, and the shell-only operation answers only the main window's page.
TEST_F(BridgeTest, FrameworkOperationsAreTableRowsWithTheirOwnCallers) {
    // The first tab created gets the label "tab-1". The test waits for its page and for its window
    // to be visible before covering it.
    ASSERT_TRUE(invoke("main", "create_tab", nlohmann::json::object()));
    ASSERT_NE(wait_for_page("tab-1", "app://localhost/"), nullptr);
    // The lambda looks up the window on each call, because the window may not exist yet when
    // polling starts.
    const auto visible = [&] {
        GtkWindow* tab = browser().windows().window("tab-1");
        return tab != nullptr && gtk_widget_get_visible(GTK_WIDGET(tab));
    };
    ASSERT_TRUE(pump_until(visible));

    struct Case {
        std::string label;
        std::string script;
        std::string answer_contains;
    };
    // tab-1 is refused with the shell-only reason, main gets null from setTabsCovered, and
    // os.family answers "unix".
    const std::vector<Case> cases = {
        {"tab-1", "return await __HOST__.window.getCurrentWindow().setTabsCovered(true)",
         "window.setTabsCovered is only for the browser's shell page"},
        {"main", "return await __HOST__.window.getCurrentWindow().setTabsCovered(true)", "null"},
        {"main", "return await __HOST__.os.family()", "unix"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label + ": " + row.script);
        auto answer =
            eval(row.label, row.script + ".then(v => JSON.stringify(v), e => String(e));");
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_NE(answer->dump().find(row.answer_contains), std::string::npos) << answer->dump();
    }
    // The tab-1 refusal left the tab alone; the main window's call above covered it.
    EXPECT_TRUE(pump_until([&] { return !visible(); }));
    // Uncovering from the main window must make the tab window visible again.
    ASSERT_EQ(
        eval("main", "return await __HOST__.window.getCurrentWindow().setTabsCovered(false);"),
        nullptr);
    EXPECT_TRUE(pump_until(visible));
}

TEST_F(BridgeTest, UnknownOperationsAndBadArgumentsAreRefused) {
    // The page half only sends names it knows, so the calls are made the way it makes them.
    const std::string send = R"JS(
        const call = (name, args) => new Promise((resolve) => {
          const id = 900000 + Math.floor(Math.random() * 1000);
          const done = (event) => {
            const answer = JSON.parse(event.detail);
            if (answer.id !== id) return;
            window.removeEventListener('__quorvex_answer__', done);
            resolve(answer.ok ? 'ok' : answer.error);
          };
          window.addEventListener('__quorvex_answer__', done);
          window.dispatchEvent(new CustomEvent('__quorvex_call__', { detail: JSON.stringify(
              { id, kind: 'framework', name, args }) }));
        });
    )JS";
    // The error text quotes the name as sent, trailing space included. A missing argument and a
    // wrong-typed argument are both reported with the argument's name, and a wrong type also names
    // the expected and found types.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"call('window.fly', {})", "operation window.fly not allowed"},
        {"call('os.platform ', {})", "operation os.platform  not allowed"},
        {"call('window.setTabsCovered', {})",
         "invalid args `covered` for command `window.setTabsCovered`"},
        {"call('window.setTabsCovered', {covered: 'yes'})", "expected a boolean, found a string"},
        {"call('shell.open', {url: 5})", "invalid args `url` for command `shell.open`"},
    };
    for (const auto& [script, expected] : cases) {
        SCOPED_TRACE(script);
        // send is prepended so that call is defined within the same script that awaits it.
        auto answer = eval("main", send + "return await " + script + ";");
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_NE(answer->get<std::string>().find(expected), std::string::npos) << *answer;
    }
}

// Pages served from disk or the bundle, as a page of the origin fetches them.
TEST_F(BridgeTest, PageOriginServesBundleLegalFolderAndFallbacks) {
    struct Case {
        const char* path;
        const char* body_contains;
        const char* content_type;
    };
    // Unknown paths fall back to the splash page with status 200. Legal files are served with and
    // without the .html suffix, and the stylesheet is served as text/css.
    const Case cases[] = {
        {"/index.html", "Loading browser shell...", "text/html"},
        {"/", "Loading browser shell...", "text/html"},
        {"/no/such/page", "Loading browser shell...", "text/html"},
        {"/legal/terms-of-service.html", "Terms of Service", "text/html"},
        {"/legal/privacy-policy", "Privacy Policy", "text/html"},
        {"/legal/ai-disclaimer.html", "AI Disclaimer", "text/html"},
        {"/legal/legal.css", "background", "text/css"},
        // Every way of climbing out of the legal folder ends at the splash page.
        {"/legal/..%2fCMakeLists.txt", "Loading browser shell...", "text/html"},
        {"/legal/%2e%2e/CMakeLists.txt", "Loading browser shell...", "text/html"},
        {"/legal/..%5cCMakeLists.txt", "Loading browser shell...", "text/html"},
        {"/legal/%2e%2e%2f%2e%2e%2fCMakeLists.txt", "Loading browser shell...", "text/html"},
        {"/legal/.hidden", "Loading browser shell...", "text/html"},
        {"/legal/", "Loading browser shell...", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is JSON-encoded so any quote in it stays inside the fetch string literal.
        auto fetched =
            eval("main", std::string("const r = await fetch(") + nlohmann::json(c.path).dump() +
                             "); return { status: r.status, type: "
                             "r.headers.get('content-type'), csp: "
                             "r.headers.get('content-security-policy'), body: await "
                             "r.text() };");
        EXPECT_TRUE(fetched.has_value()) << c.path << ": " << fetched.error();
        if (!fetched.has_value()) {
            continue;
        }
        // Without this guard, get<std::string> on a missing type or body would throw and abort the
        // whole loop instead of failing one case.
        const bool has_type_and_body =
            (*fetched)["type"].is_string() && (*fetched)["body"].is_string();
        EXPECT_TRUE(has_type_and_body) << c.path << ": " << fetched->dump();
        if (!has_type_and_body) {
            continue;
        }
        EXPECT_EQ((*fetched)["status"], 200) << c.path;
        EXPECT_NE((*fetched)["body"].get<std::string>().find(c.body_contains), std::string::npos)
            << c.path;
        EXPECT_NE((*fetched)["type"].get<std::string>().find(c.content_type), std::string::npos)
            << c.path;
        // Every response, fallbacks included, carries the configured Content-Security-Policy
        // header.
        EXPECT_EQ((*fetched)["csp"], std::string(config::kContentSecurityPolicy)) << c.path;
        // "cmake_minimum_required" would only appear if CMakeLists.txt from above the legal folder
        // had been served.
        EXPECT_EQ((*fetched)["body"].get<std::string>().find("cmake_minimum_required"),
                  std::string::npos)
            << c.path << " leaked a file from outside the legal folder";
    }
}

TEST_F(BrowserTest, LinksPlantedInTheLegalFolderAreNotFollowed) {
    char pattern[] = "/tmp/quorvex-legal-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place and creates the directory. The secret file
    // sits beside that folder, under a sibling name, so only the symlink leads to it from inside.
    const std::filesystem::path folder = mkdtemp(pattern);
    std::ofstream(folder / "terms-of-service.html") << "<title>terms here</title>";
    std::ofstream(folder.parent_path() / (folder.filename().string() + "-secret.html"))
        << "secret outside";
    std::filesystem::create_symlink(
        folder.parent_path() / (folder.filename().string() + "-secret.html"), folder / "link.html");
    std::filesystem::create_directory(folder / "folder.html");

    // The test uses BrowserTest directly, because it must start with a custom legal folder.
    platform::BrowserOptions options = quiet_options();
    options.legal_folder = folder;
    start(options);
    ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
    const auto body = [&](const char* path) {
        // value_or("") turns a failed eval into an empty body, so the find below fails the check
        // instead of throwing.
        return eval("main", std::string("return await (await fetch('") + path + "')).text();")
            .value_or("")
            .get<std::string>();
    };
    EXPECT_NE(body("/legal/terms-of-service.html").find("terms here"), std::string::npos);
    // The symlink and the directory named folder.html are both refused and fall back to the splash
    // page, so the link target's text never shows.
    EXPECT_NE(body("/legal/link.html").find("Loading browser shell..."), std::string::npos);
    EXPECT_NE(body("/legal/folder.html").find("Loading browser shell..."), std::string::npos);
    std::filesystem::remove_all(folder);
    // The secret file lies outside the folder, so remove_all does not reach it and it is removed
    // separately.
    std::filesystem::remove(folder.parent_path() / (folder.filename().string() + "-secret.html"));
}

TEST_F(BrowserTest, PageStorageOfTheOriginSurvivesARestart) {
    start();
    ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
    ASSERT_EQ(
        eval("main", "localStorage.setItem('kept', 'yes'); return localStorage.getItem('kept');"),
        "yes");
    // Destroying the browser and pumping for 500ms lets teardown finish before the second start.
    // pump_until then polls for up to 5s, so storage that loads late still counts.
    browser_.reset();
    pump_for(500ms);
    start();
    ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
    EXPECT_TRUE(pump_until(
        [&] { return eval("main", "return localStorage.getItem('kept');") == "yes"; }, 5s));
}

class ForeignPageTest : public BrowserTest {
  protected:
    void SetUp() override {
        // The page is registered before start, so it can be served as soon as a tab asks for it.
        server_.serve("/page.html", "<!DOCTYPE html><title>outside</title><p>outside</p>");
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
    }
    LoopbackServer server_;
};

TEST_F(ForeignPageTest, PageFromTheWebGetsOnlyRejections) {
    // The tab is created from C++ rather than through the bridge, so it can load a foreign URL; it
    // gets the label "tab-1".
    auto tab = browser().tabs().create_tab(server_.url("/page.html"), std::nullopt);
    ASSERT_TRUE(tab.has_value()) << tab.error();
    ASSERT_NE(wait_for_page("tab-1", server_.url("/page.html")), nullptr);

    for (const char* command : {"get_tabs", "create_tab", "close_tab", "add_bookmark"}) {
        SCOPED_TRACE(command);
        // The arguments hold every key these commands might need, so a refusal cannot be an
        // argument error. Each refusal must be exactly the origin error.
        auto answer = invoke("tab-1", command, {{"tabId", "tab-1"}, {"title", "x"}, {"url", "y"}});
        EXPECT_FALSE(answer.has_value()) << command << " answered " << answer->dump();
        if (answer.has_value()) {
            continue;
        }
        EXPECT_EQ(answer.error(), kForeignError) << command;
    }
    // Framework operations are refused too; the rejection comes back as the origin error string.
    auto window_close = eval("tab-1", R"JS(
        return await __HOST__.window.getCurrentWindow().close().then(() => 'closed', e => String(e));)JS");
    EXPECT_EQ(window_close, kForeignError);

    // The privileged channel is out of the page's reach, and a forged origin in the call event
    // is ignored: the origin is read from the frame itself.
    auto forged = eval("tab-1", R"JS(
        const direct = !!(window.webkit && window.webkit.messageHandlers &&
                          window.webkit.messageHandlers.quorvex);
        const answer = new Promise(resolve => addEventListener('__quorvex_answer__',
                                                             e => resolve(JSON.parse(e.detail))));
        dispatchEvent(new CustomEvent('__quorvex_call__', { detail: JSON.stringify({
            id: 999, origin: 'app://localhost', kind: 'invoke', name: 'create_tab', args: {} }) }));
        return { direct, answer: await answer };)JS");
    ASSERT_TRUE(forged.has_value()) << forged.error();
    EXPECT_EQ((*forged)["direct"], false);
    EXPECT_EQ((*forged)["answer"]["ok"], false);
    EXPECT_EQ((*forged)["answer"]["error"], kForeignError);

    // The pump gives any stray action time to land before the tab and bookmark counts are read.
    pump_for(200ms);
    auto tabs = browser().state().tabs.lock();
    ASSERT_TRUE(tabs.has_value());
    // The one tab is the one created from C++ above.
    EXPECT_EQ((*tabs)->size(), 1u) << "no foreign call created or closed a tab";
    EXPECT_TRUE(browser().state().bookmarks.lock().value()->empty());
}

TEST_F(ForeignPageTest, PageFromTheWebCannotOpenOrFrameTheBrowsersOwnPages) {
    // The page frames an app page and records 'read', 'opaque' or 'blocked'. Any result other than
    // 'read' passes, including 'not loaded'.
    server_.serve("/steer.html", R"HTML(<!DOCTYPE html><body><script>
        const frame = document.createElement('iframe');
        frame.src = 'app://localhost/index.html';
        frame.onload = () => { try { window.framed = frame.contentDocument ? 'read' : 'opaque'; }
                               catch (e) { window.framed = 'blocked'; } };
        document.body.appendChild(frame);
        </script></body>)HTML");
    ASSERT_TRUE(browser().tabs().create_tab(server_.url("/steer.html"), std::nullopt));
    ASSERT_NE(wait_for_page("tab-1", server_.url("/steer.html")), nullptr);
    pump_for(500ms);
    EXPECT_NE(eval("tab-1", "return window.framed || 'not loaded';"), "read");
    ASSERT_TRUE(eval("tab-1", "location.href = 'app://localhost/index.html'; return true;"));
    pump_for(1s);
    EXPECT_TRUE(std::string(webkit_web_view_get_uri(view("tab-1"))).starts_with(server_.url("")))
        << webkit_web_view_get_uri(view("tab-1"));
}

TEST_F(ForeignPageTest, CrossOriginFrameInsideAnAppPageIsRejected) {
    server_.serve("/frame.html", R"HTML(<!DOCTYPE html><script>
        window.__HOST__.core.invoke('get_tabs', {}).then(
            v => parent.postMessage({ ok: true, value: v }, '*'),
            e => parent.postMessage({ ok: false, error: String(e) }, '*'));
        </script>)HTML");
    // The message listener is set before the iframe is appended, so the frame's answer cannot
    // arrive unheard.
    auto outcome = eval("main",
                        "const got = new Promise(resolve => addEventListener('message', "
                        "e => resolve(e.data)));"
                        "const frame = document.createElement('iframe');"
                        "frame.src = " +
                            nlohmann::json(server_.url("/frame.html")).dump() +
                            ";"
                            "document.body.appendChild(frame);"
                            "return await got;");
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ((*outcome)["ok"], false);
    EXPECT_EQ((*outcome)["error"], kForeignError);
    // The app page itself still runs commands.
    EXPECT_EQ(invoke("main", "get_tabs"), nlohmann::json::array());
}

TEST_F(ForeignPageTest, SandboxedAndDataFramesInsideAnAppPageAreRejected) {
    // A sandboxed srcdoc frame and a data: frame both run the same probe. Both answers must be the
    // origin error; since both expected values are equal, the order in which they arrive does not
    // matter.
    auto outcome = eval("main", R"JS(
        const results = [];
        const got = new Promise(resolve => addEventListener('message', e => {
            results.push(e.data); if (results.length === 2) resolve(results); }));
        const probe = "<script>__HOST__.core.invoke('get_tabs', {}).then(" +
            "v => parent.postMessage('answered', '*'), e => parent.postMessage(String(e), '*'));<\/script>";
        const srcdoc = document.createElement('iframe');
        srcdoc.setAttribute('sandbox', 'allow-scripts');
        srcdoc.srcdoc = probe;
        document.body.appendChild(srcdoc);
        const data = document.createElement('iframe');
        data.src = 'data:text/html,' + encodeURIComponent(probe);
        document.body.appendChild(data);
        return await got;)JS");
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(*outcome, (nlohmann::json{kForeignError, kForeignError}));
}

TEST_F(BridgeTest, BlankTargetLinksToTheWebMailAndPhoneGoToTheSystem) {
    struct Case {
        const char* href;
        bool external;
    };
    const Case cases[] = {
        {"https://example.com/a", true},      {"http://example.com/b", true},
        {"mailto:someone@example.com", true}, {"tel:+15550100", true},
        {"ftp://example.com/c", false},       {"app://localhost/index.html", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        // The body is rebuilt for each case with a fixed link covering (0,0) to (200,100), so the
        // synthetic click at (20,20) lands on it.
        const auto placed = eval("main", std::string(R"JS(
            document.body.innerHTML = '';
            const link = document.createElement('a');
            link.id = 'out'; link.target = '_blank'; link.textContent = 'out';
            link.style = 'position:fixed;left:0;top:0;width:200px;height:100px;display:block';
            link.href = )JS") + nlohmann::json(c.href).dump() +
                                             "; document.body.appendChild(link); return true;");
        EXPECT_TRUE(placed) << placed.error();
        if (!placed) {
            continue;
        }
        // The pump lets the new link be laid out before the click.
        pump_for(100ms);
        // A real pointer click, as a user makes it.
        GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view("main")));
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            // The extra reference balances the one that gdk_event_free drops from
            // event->button.window.
            event->button.window = GDK_WINDOW(g_object_ref(target));
            event->button.send_event = TRUE;
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = 20;
            event->button.y = 20;
            event->button.button = 1;
            // The event is given the default seat's pointer as its device, as a real click would
            // have.
            gdk_event_set_device(
                event,
                gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        const std::size_t expected = c.external ? 1 : 0;
        // expected is 1 for external links and 0 otherwise. The extra 200ms lets a late or
        // duplicate open show up before counting.
        pump_until([&] { return opened_externally_.size() >= expected; }, 3s);
        pump_for(200ms);
        if (c.external) {
            EXPECT_EQ(opened_externally_.size(), 1u) << c.href;
            if (opened_externally_.size() == 1u) {
                EXPECT_EQ(opened_externally_.back(), c.href);
            }
        } else {
            EXPECT_TRUE(opened_externally_.empty()) << c.href;
        }
        // The page itself never follows the link, and no window is opened for it.
        EXPECT_EQ(webkit_web_view_get_uri(view("main")), std::string("app://localhost/shell.html"))
            << "the page did not follow " << c.href;
        EXPECT_EQ(browser().windows().labels().size(), 1u) << "no window was opened";
        // Cleared so each case counts only its own opens.
        opened_externally_.clear();
    }
}

}  // namespace
}  // namespace quorvex::test
