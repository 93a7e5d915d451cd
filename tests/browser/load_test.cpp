// The host under load: pages that fire thousands of overlapping commands at once, and tabs made,
// shown and closed by the hundred. Everything is answered, nothing deadlocks, no window outlives
// its tab, and the host's memory comes back to where it was.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "page_test.hpp"

namespace quorvex::test {
namespace {

// Resident memory of this process, the host, after free memory went back to the system: the
// allocator keeps freed blocks for reuse, which would hide whether anything was really given
// back.
std::size_t resident_bytes() {
    ::malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    std::size_t total_pages = 0;
    std::size_t resident_pages = 0;
    statm >> total_pages >> resident_pages;
    return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// What the engine itself keeps of `count` web views that were made, shown and destroyed in this
// process. WebKitGTK keeps about 20 KiB of every view it has destroyed, even one that never
// loaded a page (measured in a program that only makes and destroys views), and no embedder can
// give that back; subtracting it holds the host to the memory it owns. The bare views load
// nothing, which leaves out what the engine may keep of a page's process, so the host is held
// to the stricter side.
std::size_t engine_keeps_of_views(int count) {
    const std::size_t before = resident_bytes();
    for (int made = 0; made < count; ++made) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window), webkit_web_view_new());
        gtk_widget_show_all(window);
        pump_for(1ms);
        gtk_widget_destroy(window);
    }
    pump_for(1s);
    const std::size_t after = resident_bytes();
    return after > before ? after - before : 0;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory back on purpose, to catch late uses of it.
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// Each page fires `count` commands at once, a mix of reading, writing, tab, sandbox, AI and
// engine commands and calls that must fail, and reports every answer that was not the one
// expected.
std::string storm_script(int count) {
    return R"JS(
        window.stormResult = null;
        (async () => {
            const inv = (c, a) => __HOST__.core.invoke(c, a);
            const tabs = (await inv('get_tabs', {})).map(tab => tab.id);
            const mix = [
                ['get_tabs', {}, true], ['get_active_tab', {}, true],
                ['get_history', {}, true], ['get_bookmarks', {}, true],
                ['add_bookmark', { title: 'load', url: 'https://load.test/' }, true],
                ['system_info', {}, true], ['get_engine_status', {}, true],
                ['get_engine_build_info', {}, true], ['tab_go_forward', {}, true],
                ['ai_query', { params: { prompt: 'load' } }, true],
                ['switch_engine', { engineId: 'nonsense' }, false],
                ['no_such_command', {}, false], ['switch_tab', {}, false],
            ];
            const calls = Array.from({ length: )JS" +
           std::to_string(count) + R"JS( }, (_, i) => {
                let [name, args, succeeds] = mix[i % mix.length];
                if (i % 89 === 0) [name, args, succeeds] = ['switch_tab', { tabId: tabs[i % tabs.length] }, true];
                if (i % 250 === 0) {
                    // Scripts take their turns on two helpers, and their time limit covers the
                    // wait: on a busy machine a late one may run out of time before its turn.
                    return inv('script_execute', { code: `${i} * 2` }).then(
                        value => value === String(i * 2) ? null : `script answered ${value}`,
                        error => /time limit of 5 s exceeded$/.test(String(error)) ? null
                                                                               : `script: ${error}`);
                }
                return inv(name, args).then(() => succeeds ? null : `${name} succeeded`,
                                            error => succeeds ? `${name}: ${error}` : null);
            });
            const outcomes = await Promise.all(calls);
            window.stormResult = { answered: outcomes.length,
                                   wrong: outcomes.filter(outcome => outcome !== null).slice(0, 5) };
        })();
        return true;)JS";
}

// From the shell, `loops` overlapping loops of create, switch and close: each makes a tab,
// shows it and closes the tab it made before, and at the end closes its last one too.
std::string cycles_script(int loops, int cycles_per_loop) {
    return R"JS(
        const inv = (c, a) => __HOST__.core.invoke(c, a);
        const loop = async () => {
            let previous = null;
            for (let i = 0; i < )JS" +
           std::to_string(cycles_per_loop) + R"JS(; i++) {
                const tab = await inv('create_tab', {});
                await inv('switch_tab', { tabId: tab.id });
                if (previous) await inv('close_tab', { tabId: previous });
                previous = tab.id;
            }
            if (previous) await inv('close_tab', { tabId: previous });
        };
        await Promise.all(Array.from({ length: )JS" +
           std::to_string(loops) + R"JS( }, loop));
        return (await inv('get_tabs', {})).length;)JS";
}

class LoadTest : public PageTest {
  protected:
    void SetUp() override {
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
        for (int i = 0; i < 3; ++i) {
            const auto created = invoke("main", "create_tab", nlohmann::json::object());
            ASSERT_TRUE(created.has_value()) << created.error();
            pages_.push_back((*created)["id"].get<std::string>());
            ASSERT_NE(wait_for_page(pages_.back(), "app://localhost/newtab.html"), nullptr);
        }
        pages_.push_back("main");
    }

    // Every page fires `count` commands at the same time; all must be answered as expected.
    void storm(int count) {
        for (const auto& page : pages_) {
            ASSERT_EQ(eval(page, storm_script(count)), true) << page;
        }
        for (const auto& page : pages_) {
            SCOPED_TRACE(page);
            nlohmann::json result;
            ASSERT_TRUE(pump_until(
                [&] {
                    auto found = eval(page, "return window.stormResult;", 5s);
                    result = found.value_or(nlohmann::json());
                    return result.is_object();
                },
                240s))
                << "not every command was answered";
            EXPECT_EQ(result["answered"], count);
            EXPECT_EQ(result["wrong"], nlohmann::json::array());
        }
    }

    // Tab windows and tab records must match one to one.
    void expect_one_window_per_tab() {
        std::set<std::string> listed;
        for (const auto& tab : tab_records()) {
            listed.insert(tab.id);
        }
        std::set<std::string> windows;
        ASSERT_TRUE(pump_until(
            [&] {
                const auto labels = browser().windows().labels();
                windows = std::set<std::string>(labels.begin(), labels.end());
                windows.erase("main");
                return windows == listed;
            },
            20s))
            << windows.size() << " tab windows for " << listed.size() << " tabs";
    }

    std::vector<std::string> pages_;
};

TEST_F(LoadTest, EveryCommandIsAnsweredAndTabsLeaveNeitherWindowsNorMemoryBehind) {
    constexpr int kCycles = 500;
    // A first round loads what stays loaded for the life of the process (code, caches, the
    // script helper, the web context's per-process bookkeeping), so that the measurement starts
    // from a host in its working state. Ten cycles were found too few: the host still grew by
    // about a tenth over the five hundred that followed.
    storm(200);
    const auto warm_up = eval("main", cycles_script(4, 15), 300s);
    ASSERT_TRUE(warm_up.has_value()) << warm_up.error();
    expect_one_window_per_tab();
    // Bare views too, so that what the first of them loads once is not counted as kept.
    (void)engine_keeps_of_views(20);
    pump_for(1s);
    const std::size_t before = resident_bytes();

    storm(2000);
    const auto tabs_left = eval("main", cycles_script(4, kCycles / 4), 600s);
    ASSERT_TRUE(tabs_left.has_value()) << tabs_left.error();
    EXPECT_EQ(*tabs_left, 3) << "each loop closed every tab it made";
    expect_one_window_per_tab();
    EXPECT_EQ(tab_records().size(), 3u);

    pump_for(2s);
    const std::size_t after = resident_bytes();
    RecordProperty("resident_before_kib", static_cast<int>(before / 1024));
    RecordProperty("resident_after_kib", static_cast<int>(after / 1024));
    if (!kMemoryIsMeasurable) {
        return;
    }
    const std::size_t engine_keeps = engine_keeps_of_views(kCycles);
    RecordProperty("engine_keeps_kib", static_cast<int>(engine_keeps / 1024));
    EXPECT_LE(after - std::min(after, engine_keeps), before + before / 10)
        << "resident memory " << before / 1024 << " KiB before, " << after / 1024
        << " KiB after, of which the engine keeps " << engine_keeps / 1024 << " KiB of " << kCycles
        << " destroyed views";
}

}  // namespace
}  // namespace quorvex::test
