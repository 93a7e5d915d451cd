// Not a test: takes the README's screenshots of every game, each running in the games hub's frame
// of a real tab window under the X display. Run it by name with QUORVEX_SCREENSHOT_DIR set.

#include <cstdlib>
#include <filesystem>

#include "page_test.hpp"

namespace quorvex::test {
namespace {

class GamesScreenshots : public PageTest {};

TEST_F(GamesScreenshots, DISABLED_TakeScreenshots) {
    const char* folder = std::getenv("QUORVEX_SCREENSHOT_DIR");
    ASSERT_NE(folder, nullptr) << "set QUORVEX_SCREENSHOT_DIR";
    const auto games_folder = std::filesystem::path(folder) / "games";
    std::filesystem::create_directories(games_folder);
    start();
    ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
    auto created = invoke("main", "create_tab", {{"url", "quorvex://games"}});
    ASSERT_TRUE(created);
    const std::string label = (*created)["id"];
    ASSERT_NE(wait_for_page(label, "app://localhost/games.html"), nullptr);
    const auto ids = eval(label, "return GAMES.map(g => g.id);");
    ASSERT_TRUE(ids);
    GtkWindow* window = browser().windows().window(label);
    ASSERT_NE(window, nullptr);
    // A newly mapped window is painted a moment after its page has loaded; the first picture
    // would otherwise be blank.
    pump_for(std::chrono::milliseconds(1500));
    for (const auto& id : *ids) {
        SCOPED_TRACE(id.dump());
        ASSERT_EQ(eval(label, "pickGame(" + id.dump() + "); return true;"), true);
        EXPECT_TRUE(pump_until([&] {
            return eval(label,
                        "const f = document.getElementById('gameFrame'); return !!(f && "
                        "f.contentDocument && f.contentDocument.readyState === 'complete');") ==
                   true;
        }));
        // Animated games draw a few frames before the picture is taken.
        pump_for(std::chrono::milliseconds(1200));
        EXPECT_TRUE(take_screenshot(window, games_folder / (id.get<std::string>() + ".png")));
    }
}

}  // namespace
}  // namespace quorvex::test
