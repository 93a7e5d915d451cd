// What Memory Match, Simon Says, Tic Tac Toe and Math Challenge show when they load: the title
// the hub's catalogue names, the heading, the instruction line and the first message, and that
// none of them reaches beyond its own document.

#include <string>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

using nlohmann::json;

// Script text: a function answering what in the document could reach beyond it: elements that
// load something, and calls of the host, storage, cookies or the network in its markup and
// scripts (the test's own scripts are not part of the document).
constexpr const char* kOutsideReach = R"JS(
    const outsideReach = () => {
      const loaders = [...document.querySelectorAll('[src], [href], link, iframe, object, embed')]
          .map((element) => element.outerHTML.slice(0, 60));
      const markup = document.documentElement.outerHTML;
      const calls = ['fetch(', 'XMLHttpRequest', 'WebSocket', 'EventSource', 'sendBeacon',
                     'localStorage', 'sessionStorage', 'indexedDB', 'cookie', '__HOST__', 'import(']
          .filter((word) => markup.includes(word));
      return [...loaders, ...calls];
    };
)JS";

class MemoryBoardLearningPagesTest : public GamePageTest {};

TEST_F(MemoryBoardLearningPagesTest, ShowTheirTextsAtLoadAndReachNothingOutside) {
    struct Case {
        const char* file;
        const char* title;
        const char* heading;
        const char* instruction;
        // The element that carries the page's first message, and its text.
        const char* message_selector;
        const char* message;
    };
    const Case cases[] = {
        {"games/memory-match.html", "Memory Match", "🧠 Memory Match", "Find all matching pairs!",
         "#win", ""},
        {"games/simon-says.html", "Simon Says", "🎯 Simon Says",
         "Watch the pattern, then repeat it!", "#message", "Press Start to begin"},
        {"games/tic-tac-toe.html", "Tic Tac Toe", "❌ Tic Tac Toe",
         "You are X — play against the computer!", "#status", "Your turn!"},
        {"games/math-quiz.html", "Math Challenge", "🔢 Math Challenge",
         "Solve as many as you can in 60 seconds!", "#problem", "Press Start to begin!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string label = open_game(c.file);
        ASSERT_FALSE(label.empty());
        const auto shown = eval(label, std::string(kOutsideReach) +
                                           "return { title: document.title,"
                                           "heading: document.querySelector('h1').textContent,"
                                           "instruction: document.querySelector('.instructions')"
                                           ".textContent, message: document.querySelector(" +
                                           json(c.message_selector).dump() +
                                           ").textContent, outsideReach: outsideReach() };");
        ASSERT_TRUE(shown) << shown.error();
        EXPECT_EQ(*shown, json({{"title", c.title},
                                {"heading", c.heading},
                                {"instruction", c.instruction},
                                {"message", c.message},
                                {"outsideReach", json::array()}}));
    }
}

}  // namespace
}  // namespace quorvex::test
