// Downloads from a loopback site: where they land, under what name and mode, what the shell
// shows, and which are refused.

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "../unit/temp_files.hpp"
#include "harness.hpp"

namespace quorvex::test {
namespace {

namespace fs = std::filesystem;

// Answers the permission bits, with setuid, setgid and sticky, of the path itself without
// following a link; type bits are masked off so 0644 compares directly. If lstat fails the zeroed
// struct gives 0.
mode_t mode_of(const fs::path& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// A page whose whole top-left corner is one link, so that a click at (20, 20) follows it.
std::string link_page(const std::string& href, const std::string& attributes = "") {
    return "<!DOCTYPE html><body style='margin:0'><a id='dl' href='" + href + "' " + attributes +
           " style='position:fixed;left:0;top:0;width:400px;height:300px;display:block'>"
           "download</a></body>";
}

// The attachment disposition makes the engine treat the answer as a download and offers the quoted
// filename as given, so names such as ../../.profile reach the browser unchanged.
LoopbackServer::Response attachment(const std::string& body, const std::string& filename) {
    return {body,
            "application/octet-stream",
            200,
            {{"Content-Disposition", "attachment; filename=\"" + filename + "\""}}};
}

class DownloadTest : public BrowserTest {
  protected:
    void SetUp() override {
        server_.serve("/start.html", "<!DOCTYPE html><title>start</title>");
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/"), nullptr);
        folder_ = browser().downloads().folder();
        // The folder the tests' per-user settings name, never the user's own.
        ASSERT_TRUE(folder_.string().starts_with(fs::temp_directory_path().string())) << folder_;
        // A folder that does not exist yet is not an error; it is made again empty.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::create_directories(folder_);
        // tab-1 holds a loopback page so each test has a tab to drive.
        ASSERT_TRUE(browser().tabs().create_tab(server_.url("/start.html"), std::nullopt));
        ASSERT_NE(wait_for_page("tab-1", server_.url("/start.html")), nullptr);
    }

    // Loads a loopback path straight into tab-1's view, waits for it, then pumps 100 ms more
    // before the caller clicks.
    void open(const std::string& path) {
        webkit_web_view_load_uri(view("tab-1"), server_.url(path).c_str());
        ASSERT_NE(wait_for_page("tab-1", server_.url(path)), nullptr);
        pump_for(100ms);
    }

    // Empty when the note is hidden or the evaluation fails.
    std::string notice() {
        return eval("main", R"JS(
            const note = document.getElementById('dlnote');
            return note.hidden ? '' : document.getElementById('dltext').textContent;)JS")
            .value_or("")
            .get<std::string>();
    }

    // Hiding the note between cases stops one case's notice from satisfying the next case's wait.
    void dismiss_notice() { ASSERT_TRUE(eval("main", "hideDownloadNote(); return true;")); }

    LoopbackServer server_;
    fs::path folder_;
};

TEST_F(DownloadTest, AClickedDownloadLandsInTheDownloadFolderUnderASafeUnusedName) {
    write_file(folder_ / "keep.txt", "the user's own file");
    struct Case {
        std::string suggested;
        std::string saved_as;
        std::string link_attributes = "";
    };
    // Cases share the folder in order: the second report.pdf gets " (1)" before its extension,
    // keep.txt collides with the user's file, a leading dot is dropped and directory parts are
    // stripped.
    const Case cases[] = {
        {"report.pdf", "report.pdf"}, {"report.pdf", "report (1).pdf"},
        {"keep.txt", "keep (1).txt"}, {"evil.sh", "evil.sh"},
        {".bashrc", "bashrc"},        {"../../.profile", "profile"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suggested);
        const std::string file = "/files/" + std::to_string(index);
        const std::string page = "/page" + std::to_string(index) + ".html";
        // Each body differs, so an earlier download cannot meet the size check.
        const std::string body = "content " + std::to_string(index++);
        server_.serve(file, attachment(body, c.suggested));
        server_.serve(page, link_page(file, c.link_attributes));
        open(page);
        click(view("tab-1"), 20, 20);
        const fs::path saved = folder_ / c.saved_as;
        EXPECT_TRUE(pump_until([&] {
            return fs::exists(saved) && fs::file_size(saved) == body.size() &&
                   notice() == "⬇ Saved " + c.saved_as;
        })) << "notice: "
            << notice();
        EXPECT_EQ(read_file(saved), body);
        EXPECT_EQ(mode_of(saved), 0644u);
        dismiss_notice();
    }
    EXPECT_EQ(read_file(folder_ / "keep.txt"), "the user's own file");
    // The exact set shows no partial or temporary file remains and no case wrote twice.
    EXPECT_EQ(names_in(folder_),
              (std::set<std::string>{"keep.txt", "report.pdf", "report (1).pdf", "keep (1).txt",
                                     "evil.sh", "bashrc", "profile"}))
        << "nothing else was written, no temporary file was left";
}

TEST_F(DownloadTest, DownloadsThatNoUserGestureStartedAreRefused) {
    server_.serve("/files/auto", attachment("auto", "auto.sh"));
    server_.serve("/files/timer", attachment("timer", "timer.sh"));
    server_.serve("/files/frame", attachment("frame", "frame.sh"));
    struct Case {
        std::string page;
        std::string html;
    };
    // None starts from a click: a load-time redirect, a delayed redirect, a frame whose source is
    // the file, and a script-made blob link clicked by script.
    const Case cases[] = {
        {"/auto.html", "<script>location.href = '/files/auto';</script>"},
        {"/timer.html",
         "<script>setTimeout(() => { location.href = '/files/timer'; }, 1200);"
         "</script>"},
        {"/frame.html", "<iframe src='/files/frame'></iframe>"},
        {"/blob.html",
         "<script>const a = document.createElement('a');"
         "a.href = URL.createObjectURL(new Blob(['blob'])); a.download = 'blob.sh';"
         "document.body.appendChild(a); a.click();</script>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        server_.serve(c.page, "<!DOCTYPE html><body>" + c.html + "</body>");
        webkit_web_view_load_uri(view("tab-1"), server_.url(c.page).c_str());
        EXPECT_TRUE(pump_until([&] { return notice().starts_with("⛔ Refused a download"); }))
            << "notice: " << notice();
        dismiss_notice();
    }
    // A final pause lets a late write show up before the folder is checked empty.
    pump_for(500ms);
    EXPECT_TRUE(names_in(folder_).empty());
}

TEST_F(DownloadTest, TheNoticeOpensTheDownloadFolderAndOnlyTheShellMayAskForIt) {
    server_.serve("/files/a", attachment("a", "a.txt"));
    server_.serve("/page.html", link_page("/files/a"));
    open("/page.html");
    click(view("tab-1"), 20, 20);
    ASSERT_TRUE(pump_until([&] { return notice() == "⬇ Saved a.txt"; })) << notice();
    ASSERT_TRUE(eval("main", "document.getElementById('dlopen').click(); return true;"));
    g_autofree char* folder_uri = g_filename_to_uri(folder_.c_str(), nullptr, nullptr);
    // opened_externally_ collects what the host opened; it must hold only the folder's file URI.
    EXPECT_TRUE(pump_until([&] { return !opened_externally_.empty(); }));
    EXPECT_EQ(opened_externally_, std::vector<std::string>{folder_uri});

    // The new-tab page has the bridge yet is refused as not the shell, while tab-1's loopback page
    // may not call the host at all; the count stays one.
    ASSERT_TRUE(browser().tabs().create_tab(std::string("quorvex://newtab"), std::nullopt));
    ASSERT_NE(wait_for_page("tab-2", "app://localhost/"), nullptr);
    EXPECT_EQ(eval("tab-2",
                   "return await __HOST__.shell.openDownloads().then(() => 'opened', "
                   "e => String(e));"),
              "shell.openDownloads is only for the browser's shell page");
    EXPECT_EQ(eval("tab-1",
                   "return await __HOST__.shell.openDownloads().then(() => 'opened', "
                   "e => String(e));"),
              "this page is not allowed to call the browser");
    EXPECT_EQ(opened_externally_.size(), 1u);
}

}  // namespace
}  // namespace quorvex::test
