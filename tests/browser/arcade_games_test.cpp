// The four arcade games (Snake, Brick Breaker, Flappy Jump, Whack-a-Mole) in real tab windows,
// with seeded random numbers and a hand-driven clock: each game is driven through its own
// functions, keys and clicks, and its rules are checked tick by tick and frame by frame.

#include <algorithm>
#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

// Records every text drawn on a canvas with where, in which font and colour it was drawn.
constexpr const char* kCanvasTextSpy = R"JS(
window.__texts = [];
(() => {
  const draw = CanvasRenderingContext2D.prototype.fillText;
  CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {
    const size = /(\d+)px/.exec(this.font);
    __texts.push({ text: String(text), x, y, size: size ? Number(size[1]) : null,
                   bold: /bold|700/.test(this.font), colour: this.fillStyle, align: this.textAlign });
    return draw.apply(this, arguments);
  };
})();
)JS";

// The pointer of the shared virtual display is real: when a test's window opens under it, or
// another test's window moves away, the engine sends the page a trusted mouse move, and Brick
// Breaker's paddle follows the mouse. The tests steer with their own (untrusted) events only.
constexpr const char* kStrayPointerGuard = R"JS(
window.addEventListener('mousemove', event => {
  if (event.isTrusted) event.stopImmediatePropagation();
}, true);
)JS";

// Builds the record kCanvasTextSpy pushes for one fillText call, so a whole __texts array can be
// compared at once; every expected text here is centred, so align is fixed.
nlohmann::json drawn_text(const char* text, double x, double y, int size, bool bold,
                          const char* colour) {
    return {{"text", text}, {"x", x},           {"y", y},           {"size", size},
            {"bold", bold}, {"colour", colour}, {"align", "center"}};
}

// Opens one game page per test and runs scripts in it; every later call goes through label_, so
// open must come first.
class ArcadeTest : public GamePageTest {
  protected:
    // The caller's options (a seed) are extended with the manual clock and both scripts as
    // preludes. Timers and animation frames then advance only through __clock, and texts are
    // recorded from the first draw.
    void open(const std::string& path, GamePageOptions options = GamePageOptions()) {
        label_ = open_game(
            path, options.manual_clock().prelude(kCanvasTextSpy).prelude(kStrayPointerGuard));
        // ASSERT only leaves this helper, not the test: SetUp callers get their test body skipped
        // by gtest after a fatal failure, and the loop in PagesFollowTheGamePageContract checks
        // HasFatalFailure itself.
        ASSERT_FALSE(label_.empty());
    }

    // Runs body as a function in the page (hence the return statements in every script) and yields
    // its JSON result. A failing script records a non-fatal failure naming the script and yields
    // null, so the test goes on and its later checks fail visibly.
    nlohmann::json page(const std::string& body) {
        auto result = eval(label_, body);
        EXPECT_TRUE(result.has_value()) << body << ": " << result.error();
        return result.value_or(nlohmann::json());
    }

    // Names the tab opened by open; empty means the page did not open.
    std::string label_;
};

// ---------------------------------------------------------------------------------------------
// What every arcade page shares.

TEST_F(ArcadeTest, PagesFollowTheGamePageContract) {
    // One row of what a page must show: text, and the colour of its first stats value.
    struct Case {
        const char* path;
        const char* title;
        const char* heading;
        const char* instruction;
        const char* value_colour;
    };
    const Case cases[] = {
        {"games/snake.html", "Snake", "🐍 Snake",
         "Arrow keys or buttons to move. Eat food, grow longer!", "rgb(34, 197, 94)"},
        {"games/brick-breaker.html", "Brick Breaker", "🧱 Brick Breaker",
         "Move mouse to control the paddle. Break all bricks!", "rgb(108, 92, 231)"},
        {"games/flappy-jump.html", "Flappy Jump", "🐦 Flappy Jump", "Click or press Space to flap!",
         "rgb(245, 158, 11)"},
        {"games/whack-a-mole.html", "Whack-a-Mole", "🔨 Whack-a-Mole",
         "Click the moles when they pop up! 30 seconds.", "rgb(34, 197, 94)"},
    };
    // Each iteration opens a fresh page and replaces label_, so the page call below always reads
    // the page just opened.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        open(c.path);
        // Stops here because page would otherwise run against a tab that never opened.
        if (HasFatalFailure()) {
            return;
        }
        // The forbidden words are searched in the serialised document, inline scripts included, so
        // even a mention in code counts.
        const auto shown = page(R"JS(
            const body = getComputedStyle(document.body);
            const source = document.documentElement.outerHTML;
            const forbidden = ['localStorage', 'sessionStorage', 'indexedDB', 'document.cookie', '__HOST__',
                               'fetch(', 'XMLHttpRequest', 'WebSocket', 'src="http', "url(http", '<link'];
            return { title: document.title, heading: document.querySelector('h1').textContent,
                     instruction: document.querySelector('h1 + div').textContent,
                     background: body.backgroundColor, colour: body.color,
                     value: getComputedStyle(document.querySelector('.stats b')).color,
                     outside: forbidden.filter(word => source.includes(word)) };)JS");
        EXPECT_EQ(shown["title"], c.title);
        EXPECT_EQ(shown["heading"], c.heading);
        EXPECT_EQ(shown["instruction"], c.instruction);
        // Background and text colour are the same for all four pages; only the value colour
        // differs.
        EXPECT_EQ(shown["background"], "rgb(15, 10, 30)");
        EXPECT_EQ(shown["colour"], "rgb(255, 255, 255)");
        EXPECT_EQ(shown["value"], c.value_colour);
        // An empty array means none of the listed words occur anywhere in the page source.
        EXPECT_EQ(shown["outside"], nlohmann::json::array()) << "no storage, host or network";
    }
}

// ---------------------------------------------------------------------------------------------
// Snake

constexpr const char* kSnakeState = R"JS(
    const msg = document.getElementById('msg');
    return { snake: snake.map(c => [c.x, c.y]), dir: [dir.x, dir.y], score, best, period,
             food: food && [food.x, food.y],
             timers: __clock.timers().map(t => [t.delay, t.repeat]),
             message: msg.hidden ? null : msg.textContent,
             shown: [document.getElementById('score').textContent, document.getElementById('best').textContent] };)JS";

// Seed 11 makes the page's random numbers, and so the first food cell, the same on every run.
class SnakeTest : public ArcadeTest {
  protected:
    void SetUp() override { open("games/snake.html", GamePageOptions().seed(11)); }
    nlohmann::json state() { return page(kSnakeState); }
};

// A tick is one period of 120 ms; each turn is checked against the direction applied at the last
// tick, not against a turn still pending.
TEST_F(SnakeTest, StartsRunningAndTurnsOnlyAwayFromTheAppliedDirection) {
    auto start = state();
    EXPECT_EQ(start["snake"], nlohmann::json({{10, 10}, {9, 10}, {8, 10}}));
    EXPECT_EQ(start["dir"], nlohmann::json({1, 0}));
    EXPECT_EQ(start["period"], 120);
    // One repeating timer whose delay equals period is the game's tick.
    EXPECT_EQ(start["timers"], nlohmann::json({{120, true}}));
    EXPECT_EQ(start["message"], nullptr);
    EXPECT_EQ(start["shown"], nlohmann::json({"0", "0"}));
    EXPECT_EQ(page("return [...document.querySelectorAll('.dir')].map(b => b.textContent);"),
              nlohmann::json({"↑", "←", "↓", "→"}));

    struct Case {
        const char* what;
        std::vector<std::string> steps;  // "key:<name>", "button:<arrow>" or "tick"
        std::vector<int> head;
        std::vector<int> dir;
    };
    // Traces: Up then Left from right gives head 10,9, because Left reverses the applied right and
    // is dropped while Up stays pending. Up then Down gives 10,11, because both are checked
    // against right and the last accepted wins.
    const Case cases[] = {
        {"Up then Left within one tick turns up",
         {"key:ArrowUp", "key:ArrowLeft", "tick"},
         {10, 9},
         {0, -1}},
        {"Left alone reverses and is refused", {"key:ArrowLeft", "tick"}, {11, 10}, {1, 0}},
        {"Down then Up: the last accepted wins",
         {"key:ArrowDown", "key:ArrowUp", "tick"},
         {10, 9},
         {0, -1}},
        {"Up then Down: judged against right, both accepted",
         {"key:ArrowUp", "key:ArrowDown", "tick"},
         {10, 11},
         {0, 1}},
        {"after a tick up, Left is a turn",
         {"key:ArrowUp", "tick", "key:ArrowLeft", "tick"},
         {9, 9},
         {-1, 0}},
        {"after a tick up, Down is refused",
         {"key:ArrowUp", "tick", "key:ArrowDown", "tick"},
         {10, 8},
         {0, -1}},
        {"the buttons steer as the keys do", {"button:↓", "tick"}, {10, 11}, {0, 1}},
        {"the reversing button is refused", {"button:←", "tick"}, {11, 10}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Food is moved to the corner 0,0, which no case's path reaches, so no case eats, grows or
        // changes the score.
        page("newGame(); food = { x: 0, y: 0 }; return true;");
        for (const auto& step : c.steps) {
            if (step == "tick") {
                // Advancing exactly one period runs exactly one tick.
                page("__clock.advance(120); return true;");
            } else if (step.starts_with("key:")) {
                // substr(4) drops the "key:" prefix and leaves the key name.
                EXPECT_EQ(page("return " + key_press_script(step.substr(4), false, false) + ";"),
                          false)
                    << "the arrow keys keep their default action";
            } else {
                // substr(7) drops "button:"; dumping the arrow as JSON gives a quoted JS string to
                // match the button text.
                page("[...document.querySelectorAll('.dir')].find(b => b.textContent === " +
                     nlohmann::json(step.substr(7)).dump() + ").click(); return true;");
            }
        }
        const auto now = state();
        EXPECT_EQ(now["snake"][0], nlohmann::json(c.head));
        EXPECT_EQ(now["dir"], nlohmann::json(c.dir));
        EXPECT_EQ(now["message"], nullptr);
    }
}

// All cases share one page, so best carries over and must end as the highest score seen so far.
TEST_F(SnakeTest, WallsAndEveryCellOfTheSnakeEndTheGameAndBestKeepsTheHighest) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> snake;
        std::vector<int> dir;
        std::vector<int> turn;  // empty: none
        int score;
        bool ends;
        int best;
    };
    // First case: head 5,5 moving up turns right into 6,5, the tail's cell, and that ends the game
    // although the tail would move on. Bottom wall: head 4,19 moving down reaches y 20, off the
    // 20-row board.
    const Case cases[] = {
        {"into the cell the tail leaves",
         {{5, 5}, {5, 6}, {6, 6}, {6, 5}},
         {0, -1},
         {1, 0},
         4,
         true,
         4},
        {"into the right wall", {{19, 3}, {18, 3}, {17, 3}}, {1, 0}, {}, 2, true, 4},
        {"into the left wall", {{0, 3}, {1, 3}, {2, 3}}, {-1, 0}, {}, 7, true, 7},
        {"into the top wall", {{4, 0}, {4, 1}, {4, 2}}, {0, -1}, {}, 0, true, 7},
        {"into the bottom wall", {{4, 19}, {4, 18}, {4, 17}}, {0, 1}, {}, 9, true, 9},
        {"into the middle of its body",
         {{5, 5}, {6, 5}, {6, 4}, {5, 4}, {4, 4}, {3, 4}},
         {-1, 0},
         {0, -1},
         1,
         true,
         9},
        {"into a free cell", {{5, 5}, {4, 5}, {3, 5}}, {1, 0}, {}, 3, false, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nlohmann::json cells = c.snake;
        // pendingDir is set equal to dir so no earlier turn is left over; food at 15,15 lies off
        // every case's next cell.
        page("newGame(); snake = " + cells.dump() + ".map(([x, y]) => ({ x, y })); dir = { x: " +
             std::to_string(c.dir[0]) + ", y: " + std::to_string(c.dir[1]) +
             " }; pendingDir = dir; food = { x: 15, y: 15 }; score = " + std::to_string(c.score) +
             "; return true;");
        // A turn, when given, goes through steer before the single tick.
        if (!c.turn.empty()) {
            page("steer(" + std::to_string(c.turn[0]) + ", " + std::to_string(c.turn[1]) +
                 "); return true;");
        }
        page("__clock.advance(120); return true;");
        const auto now = state();
        if (c.ends) {
            EXPECT_EQ(now["message"], "💀 Game Over! Score: " + std::to_string(c.score));
            EXPECT_EQ(now["timers"], nlohmann::json::array()) << "the tick timer stops";
            // The game ends before the move, so the snake stays cell for cell as set.
            EXPECT_EQ(now["snake"], cells) << "the snake does not move into the wall or itself";
        } else {
            EXPECT_EQ(now["message"], nullptr);
            EXPECT_EQ(now["timers"], nlohmann::json({{120, true}}));
            // A free cell without food moves the snake but keeps its length.
            EXPECT_EQ(now["snake"].size(), cells.size());
        }
        EXPECT_EQ(now["best"], c.best);
        EXPECT_EQ(now["shown"][1], std::to_string(c.best));
    }

    // New Game starts over from any state; Best stays.
    page(click_script("#newGame") + "; return true;");
    const auto again = state();
    EXPECT_EQ(again["snake"], nlohmann::json({{10, 10}, {9, 10}, {8, 10}}));
    EXPECT_EQ(again["score"], 0);
    EXPECT_EQ(again["best"], 9);
    EXPECT_EQ(again["message"], nullptr);
    EXPECT_EQ(again["timers"], nlohmann::json({{120, true}}));
}

TEST_F(SnakeTest, FoodAvoidsTheSnakeGrowsItAndSpeedsTheTickDownToSixtyMilliseconds) {
    // A random integer in 0..19 is the floor of the number times 20: (k + 0.5) / 20 gives k.
    const auto cell = [](int k) { return std::to_string((k + 0.5) / 20); };
    // Six numbers form three x,y draws: 10,10 and 9,10 lie on the fresh snake and are drawn again;
    // 3,4 is free and becomes the food.
    page("__random.queue([" + cell(10) + ", " + cell(10) + ", " + cell(9) + ", " + cell(10) + ", " +
         cell(3) + ", " + cell(4) + "]); newGame(); return true;");
    EXPECT_EQ(state()["food"], nlohmann::json({3, 4})) << "cells on the snake are drawn again";

    // The food is placed right ahead; after eating, the draw 11,10 hits the new head and is
    // rejected, so the next draw, 0,0, is taken.
    page("food = { x: 11, y: 10 }; __random.queue([" + cell(11) + ", " + cell(10) + ", " + cell(0) +
         ", " + cell(0) + "]); __clock.advance(120); return true;");
    auto fed = state();
    EXPECT_EQ(fed["snake"], nlohmann::json({{11, 10}, {10, 10}, {9, 10}, {8, 10}}));
    EXPECT_EQ(fed["score"], 1);
    EXPECT_EQ(fed["shown"][0], "1");
    EXPECT_EQ(fed["food"], nlohmann::json({0, 0})) << "the new head's cell is drawn again";
    // Each food takes 2 ms off the period: 120 - 2 * 1 = 118.
    EXPECT_EQ(fed["period"], 118);
    // Changing the period replaces the tick timer rather than adding a second one.
    EXPECT_EQ(fed["timers"], nlohmann::json({{118, true}})) << "one timer, restarted";

    // Thirty-one more foods, each right in front of a fresh short snake.
    const auto periods = page(R"JS(
        const seen = [];
        for (let i = 0; i < 31; i++) {
          snake = [{ x: 10, y: 10 }, { x: 9, y: 10 }, { x: 8, y: 10 }];
          dir = pendingDir = { x: 1, y: 0 };
          food = { x: 11, y: 10 };
          __clock.advance(period);
          seen.push(period);
        }
        return seen;)JS");
    nlohmann::json expected = nlohmann::json::array();
    // Expected period after n foods is max(60, 120 - 2n): 116 after 2, 60 from 30 on, held at 60
    // for 31 and 32.
    for (int foods = 2; foods <= 32; ++foods) {
        expected.push_back(std::max(60, 120 - 2 * foods));
    }
    EXPECT_EQ(periods, expected);
    const auto floor = state();
    EXPECT_EQ(floor["score"], 32);
    EXPECT_EQ(floor["timers"], nlohmann::json({{60, true}}));
}

// With no free cell left there is no food to place: the game ends instead of searching forever.
TEST_F(SnakeTest, FillingTheBoardEndsTheGame) {
    // The path snakes across all 400 cells, row 0 left to right, row 1 right to left, ending at
    // 0,19. The snake is its first 399 cells with head 1,19, and the food sits on the last one, so
    // one tick left fills the board.
    page(R"JS(
        newGame();
        const path = [];
        for (let y = 0; y < 20; y++) {
          for (let i = 0; i < 20; i++) path.push({ x: y % 2 === 0 ? i : 19 - i, y });
        }
        snake = path.slice(0, 399).reverse();
        dir = pendingDir = { x: -1, y: 0 };
        food = { ...path[399] };
        score = 396;
        __clock.advance(120);
        return true;)JS");
    const auto full = state();
    // 400 cells is the whole 20 by 20 board.
    EXPECT_EQ(full["snake"].size(), 400u);
    EXPECT_EQ(full["score"], 397);
    // With no free cell, no food is placed and the game ends with the board-full message.
    EXPECT_EQ(full["food"], nullptr);
    EXPECT_EQ(full["message"], "🏆 Board full! Score: 397");
    EXPECT_EQ(full["timers"], nlohmann::json::array());
    EXPECT_EQ(full["best"], 397);

    // New Game recovers from the full board back to the three-cell start.
    page(click_script("#newGame") + "; return true;");
    EXPECT_EQ(state()["snake"].size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Brick Breaker

constexpr const char* kBrickState = R"JS(
    return { ball: [ball.x, ball.y, ball.vx, ball.vy].map(n => Math.round(n * 1000) / 1000),
             paddle: paddleX, score, lives, running, frames: __clock.frames(),
             live: bricks.filter(b => b.live).length,
             dead: bricks.map((b, i) => b.live ? -1 : i).filter(i => i >= 0),
             shown: [document.getElementById('score').textContent, document.getElementById('lives').textContent] };)JS";

// Seed 5 fixes the page's random numbers.
class BrickBreakerTest : public ArcadeTest {
  protected:
    void SetUp() override { open("games/brick-breaker.html", GamePageOptions().seed(5)); }
    nlohmann::json state() { return page(kBrickState); }
};

TEST_F(BrickBreakerTest, StartsAtOnceWithFortyBricksInTheirRowsAndColours) {
    const auto start = state();
    // The ball starts at 240,340 moving 3 right and 3 up per frame.
    EXPECT_EQ(start["ball"], nlohmann::json({240, 340, 3, -3}));
    EXPECT_EQ(start["paddle"], 200);
    EXPECT_EQ(start["live"], 40);
    EXPECT_EQ(start["running"], true);
    // frames counts pending frame callbacks; one means a single running loop.
    EXPECT_EQ(start["frames"], 1) << "one frame loop";
    EXPECT_EQ(start["shown"], nlohmann::json({"0", "3"}));

    // Expected top-left corners: 8 columns 56 apart from x 12 and 5 rows 22 apart from y 40; brick
    // 33, row 4 column 1, sits at 68,128.
    nlohmann::json corners = nlohmann::json::array();
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 8; ++c) {
            corners.push_back({12 + 56 * c, 40 + 22 * r});
        }
    }
    EXPECT_EQ(page("return bricks.map(b => [b.x, b.y]);"), corners);

    // One frame adds the velocity once: 240 + 3, 340 - 3.
    page("__clock.frame(); return true;");
    EXPECT_EQ(state()["ball"], nlohmann::json({243, 337, 3, -3}));
    // The middle of each row's first brick, and of the paddle, as drawn.
    EXPECT_EQ(page(R"JS(
        const ctx = document.getElementById('board').getContext('2d');
        const at = (x, y) => '#' + [...ctx.getImageData(x, y, 1, 1).data.slice(0, 3)]
            .map(v => v.toString(16).padStart(2, '0')).join('');
        return [0, 1, 2, 3, 4].map(r => at(38, 49 + 22 * r)).concat([at(240, 375), at(5, 5)]);)JS"),
              nlohmann::json(
                  {"#ef4444", "#f59e0b", "#22c55e", "#3b82f6", "#6c5ce7", "#6c5ce7", "#0a0618"}));
}

// Traces, each ball moving by vy -3 before the check: from 40,150 the ball reaches 147 and strikes
// brick 32 (y 128..146), turning vy to 3. From 40,155 it reaches 152 and only touches the bottom
// edge, so no strike. At x 66, between 64 and 68, it reaches bricks 32 and 33; two reversals leave
// vy at -3.
TEST_F(BrickBreakerTest, EachStruckBrickReversesTheBallOnce) {
    struct Case {
        const char* what;
        double x, y;
        std::vector<int> dead_before;
        std::vector<int> dead_after;
        double vy;
        int score;
    };
    // Row 4 lies at y 128..146; its bricks at x 12..64 and 68..120 (indexes 32 and 33).
    const Case cases[] = {
        {"one brick", 40, 150, {}, {32}, 3, 10},
        {"two bricks in one frame keep the ball going up", 66, 150, {}, {32, 33}, -3, 20},
        {"a dead brick is not struck", 66, 150, {33}, {32, 33}, 3, 10},
        {"touching the brick's bottom edge is no strike", 40, 155, {}, {}, -3, 0},
        {"touching the brick's left side is no strike", 6, 150, {}, {}, -3, 0},
    };
    // Each brick struck adds 10 to the score, as the expected scores show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nlohmann::json dead = c.dead_before;
        // buildBricks restores all 40 before the listed ones are killed; vx 0 keeps each case to
        // vertical motion only.
        page("buildBricks(); " + dead.dump() +
             ".forEach(i => bricks[i].live = false); score = 0; showStats(); " +
             "ball = { x: " + std::to_string(c.x) + ", y: " + std::to_string(c.y) +
             ", vx: 0, vy: -3 }; __clock.frame(); return true;");
        const auto now = state();
        EXPECT_EQ(now["dead"], nlohmann::json(c.dead_after));
        EXPECT_EQ(now["ball"][3], c.vy);
        EXPECT_EQ(now["score"], c.score);
        EXPECT_EQ(now["shown"][0], std::to_string(c.score));
        EXPECT_EQ(now["running"], true);
    }
}

// Only brick 0 (x 12..64, y 40..58) is left live; the ball moves from 64 up to 61 and strikes it,
// taking the score from 390 to 400.
TEST_F(BrickBreakerTest, StrikingTheLastBrickWinsOnTheNextFrame) {
    page(
        "bricks.forEach((b, i) => b.live = i === 0); score = 390; "
        "ball = { x: 38, y: 64, vx: 0, vy: -3 }; __texts.length = 0; __clock.frame(); return "
        "true;");
    auto struck = state();
    EXPECT_EQ(struck["live"], 0);
    EXPECT_EQ(struck["score"], 400);
    // The frame that breaks the last brick keeps its loop; the win is judged on the following
    // frame.
    EXPECT_EQ(struck["running"], true) << "the win shows on the next frame";
    EXPECT_EQ(struck["frames"], 1);

    page("__clock.frame(); return true;");
    auto won = state();
    EXPECT_EQ(won["running"], false);
    // No frame is requested once the game is won, so __clock.frames() drops to 0.
    EXPECT_EQ(won["frames"], 0) << "the loop stops";
    EXPECT_EQ(page("return __texts;"),
              nlohmann::json({drawn_text("You Win! Score: 400", 240, 200, 24, true, "#22c55e")}));

    page("__clock.frame(3); return true;");
    // With no pending callback, running frames moves nothing.
    EXPECT_EQ(state()["ball"], won["ball"]) << "nothing moves after the win";

    // A click on the board after the win restores all bricks, score, lives and one loop.
    page(click_script("#board") + "; return true;");
    const auto again = state();
    EXPECT_EQ(again["live"], 40);
    EXPECT_EQ(again["score"], 0);
    EXPECT_EQ(again["lives"], 3);
    EXPECT_EQ(again["running"], true);
    EXPECT_EQ(again["frames"], 1);
    page(click_script("#board") + "; return true;");
    // The click starts a loop only when none runs, so frames stays at 1.
    EXPECT_EQ(state()["frames"], 1) << "a click while running starts no second loop";
}

// The ball moves from 397 to 400 and is lost, with the paddle at 10..90 far from x 300. The one
// queued random number picks the serve: 0.2 serves right (+3), 0.7 left (-3).
TEST_F(BrickBreakerTest, TheFloorCostsALifeAndTheLastLifeEndsTheGame) {
    struct Case {
        const char* what;
        double random;
        int vx;
    };
    const Case cases[] = {
        {"a low number serves to the right", 0.2, 3},
        {"a high number serves to the left", 0.7, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        page(
            "buildBricks(); [0, 1, 2].forEach(i => bricks[i].live = false); score = 30; lives = 3; "
            "paddleX = 10; ball = { x: 300, y: 397, vx: 0, vy: 3 }; __random.queue([" +
            std::to_string(c.random) + "]); __clock.frame(); return true;");
        const auto now = state();
        EXPECT_EQ(now["lives"], 2);
        EXPECT_EQ(now["shown"], nlohmann::json({"30", "2"}));
        // A lost ball is served again from 240,340 going up, while score, dead bricks and paddle
        // stay as they were.
        EXPECT_EQ(now["ball"], nlohmann::json({240, 340, c.vx, -3}));
        EXPECT_EQ(now["score"], 30);
        EXPECT_EQ(now["dead"], nlohmann::json({0, 1, 2}));
        EXPECT_EQ(now["paddle"], 10);
        EXPECT_EQ(now["running"], true);
    }

    // With one life left the same fall ends the game: lives 0, loop stopped, and two texts drawn.
    page(
        "lives = 1; ball = { x: 300, y: 397, vx: 0, vy: 3 }; __texts.length = 0; "
        "__clock.frame(); return true;");
    const auto lost = state();
    EXPECT_EQ(lost["lives"], 0);
    EXPECT_EQ(lost["shown"], nlohmann::json({"30", "0"}));
    EXPECT_EQ(lost["running"], false);
    EXPECT_EQ(lost["frames"], 0);
    EXPECT_EQ(page("return __texts;"),
              nlohmann::json({drawn_text("Game Over! Score: 30", 240, 200, 24, true, "#ef4444"),
                              drawn_text("Click to restart", 240, 230, 14, false, "#888888")}));

    // Restart after game over resets lives, bricks, ball and paddle position as well.
    page(click_script("#board") + "; return true;");
    const auto again = state();
    EXPECT_EQ(again["lives"], 3);
    EXPECT_EQ(again["live"], 40);
    EXPECT_EQ(again["ball"], nlohmann::json({240, 340, 3, -3}));
    EXPECT_EQ(again["paddle"], 200);
    EXPECT_EQ(again["running"], true);
}

// Traces: from 240,361 with vy 3 the ball reaches 364 and is returned with vy -3. Offsets of -40,
// 0 and +40 from the paddle centre 240 give vx -3.2, 0 and 3.2. From 360.9 it reaches 363.9, short
// of the return, and keeps falling. A ball already moving up at 367 is not turned back.
TEST_F(BrickBreakerTest, ThePaddleReturnsTheBallWithinItsSpanAndFollowsTheMouse) {
    struct Bounce {
        const char* what;
        double x, y, vy;
        std::vector<double> velocity;  // after the frame
    };
    // Paddle at 200..280, top at 370. The ball moves by (0, vy) first.
    const Bounce bounces[] = {
        {"left end", 200, 361, 3, {-3.2, -3}},
        {"centre", 240, 361, 3, {0, -3}},
        {"right end", 280, 361, 3, {3.2, -3}},
        {"just left of the paddle", 199.5, 361, 3, {0, 3}},
        {"just right of the paddle", 280.5, 361, 3, {0, 3}},
        {"moving up", 240, 367, -3, {0, -3}},
        {"a fraction above the top", 240, 360.9, 3, {0, 3}},
    };
    for (const auto& b : bounces) {
        SCOPED_TRACE(b.what);
        page("buildBricks(); paddleX = 200; ball = { x: " + std::to_string(b.x) +
             ", y: " + std::to_string(b.y) + ", vx: 0, vy: " + std::to_string(b.vy) +
             " }; __clock.frame(); return true;");
        const auto ball = state()["ball"];
        EXPECT_EQ(nlohmann::json({ball[2], ball[3]}), nlohmann::json(b.velocity));
    }

    struct Pointer {
        int x;
        int paddle;
    };
    // The paddle is centred under the pointer and held within the board: 240 gives 200, 100 gives
    // 60, 10 is held at 0, and 470 and 479 are held at 400.
    const Pointer pointers[] = {{240, 200}, {100, 60}, {10, 0}, {470, 400}, {479, 400}};
    for (const auto& p : pointers) {
        SCOPED_TRACE(p.x);
        // The client x is built from the canvas box plus its border, so p.x is a position inside
        // the canvas. The event is untrusted, so kStrayPointerGuard lets it through.
        EXPECT_EQ(page("const canvas = document.getElementById('board'); "
                       "const box = canvas.getBoundingClientRect(); "
                       "canvas.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, "
                       "clientX: box.left + canvas.clientLeft + " +
                       std::to_string(p.x) + ", clientY: box.top + 100 })); return paddleX;"),
                  p.paddle);
    }
}

// ---------------------------------------------------------------------------------------------
// Flappy Jump

constexpr const char* kFlappyState = R"JS(
    return { playing, frameCount, score, best, frames: __clock.frames(),
             bird: [bird.y, bird.v].map(n => Math.round(n * 1000) / 1000),
             pipes: pipes.map(p => [p.x, p.top, p.bottom, p.scored]),
             shown: [document.getElementById('score').textContent, document.getElementById('best').textContent] };)JS";

// Seed 3 fixes the page's random numbers.
class FlappyJumpTest : public ArcadeTest {
  protected:
    void SetUp() override { open("games/flappy-jump.html", GamePageOptions().seed(3)); }
    nlohmann::json state() { return page(kFlappyState); }
};

TEST_F(FlappyJumpTest, WaitsForAFlapThenClicksAndSpaceFlap) {
    // Before any flap only the start prompt is drawn, and no frame loop runs.
    EXPECT_EQ(page("return __texts;"),
              nlohmann::json({drawn_text("Click to Start", 160, 240, 16, false, "#888888")}));
    EXPECT_EQ(page("return document.querySelector('canvas + div').textContent;"), "Click to start");
    auto waiting = state();
    EXPECT_EQ(waiting["playing"], false);
    EXPECT_EQ(waiting["frames"], 0);

    EXPECT_EQ(page("return " + key_press_script(" ", false, false) + ";"), true)
        << "Space never scrolls the page";
    auto started = state();
    EXPECT_EQ(started["playing"], true);
    EXPECT_EQ(started["frameCount"], 1) << "the first frame runs at once";
    // The starting press does not lift the bird: from rest at 240 the first frame adds 0.35 to the
    // velocity, then moves y by it, to 240.35.
    EXPECT_EQ(started["bird"], nlohmann::json({240.35, 0.35}));
    EXPECT_EQ(started["frames"], 1);

    EXPECT_EQ(page("return " + key_press_script(" ", false, false) + ";"), true);
    // During play a flap sets the velocity to -6.5 outright.
    EXPECT_EQ(state()["bird"][1], -6.5);
    // The velocity is set to 2 after a frame, and the click still gives exactly -6.5, so a flap
    // replaces the velocity rather than adding to it.
    page("__clock.frame(); bird.v = 2; " + click_script("#board") + "; return true;");
    EXPECT_EQ(state()["bird"][1], -6.5) << "a click flaps as Space does";
    EXPECT_EQ(state()["frames"], 1) << "a flap while playing starts no second loop";
    EXPECT_EQ(page("return " + key_press_script("a", false, false) + ";"), false)
        << "other keys keep their default action";
}

// Five draws of 0.5 put every gap at 170..310. The bird is reset each frame to 240 with velocity
// -0.35, which gravity brings to 0, so it never moves.
TEST_F(FlappyJumpTest, FirstPipeEntersOnFrame90AndEachPipeScoresOnce) {
    // Every gap from 170 to 310; the bird is held at 240 so that it flies through them all.
    const auto run = page(R"JS(
        __random.queue([0.5, 0.5, 0.5, 0.5, 0.5]);
        flap();
        const seen = [];
        while (frameCount < 420) {
          bird.y = 240; bird.v = -0.35;
          __clock.frame();
          seen.push({ frame: frameCount, score, pipes: pipes.length, playing,
                      first: pipes.length ? [pipes[0].x, pipes[0].top, pipes[0].bottom] : null });
        }
        return seen;)JS");
    // flap leaves frameCount at 1, and the loop records frames 2 to 420, which is 419 entries.
    ASSERT_EQ(run.size(), 419u);
    nlohmann::json scores = nlohmann::json::array(), expected_scores = nlohmann::json::array();
    nlohmann::json counts = nlohmann::json::array(), expected_counts = nlohmann::json::array();
    for (const auto& frame : run) {
        const int f = frame["frame"];
        int passed = 0, present = 0;
        // Pipe n enters at frame 90n, scores from 90n + 116 and is gone from 90n + 148. At frame
        // 420 three pipes have scored (206, 296, 386) and only pipe 4 remains.
        for (int n = 1; 90 * n <= f; ++n) {
            passed += 90 * n + 116 <= f ? 1 : 0;
            present += f < 90 * n + 148 ? 1 : 0;
        }
        scores.push_back(frame["score"]);
        expected_scores.push_back(passed);
        counts.push_back(frame["pipes"]);
        expected_counts.push_back(present);
        ASSERT_EQ(frame["playing"], true) << "frame " << f;
    }
    EXPECT_EQ(scores, expected_scores) << "a pipe scores when its right edge passes x = 80";
    EXPECT_EQ(counts, expected_counts) << "a pipe leaves once its right edge is below 0";
    EXPECT_EQ(run[87]["frame"], 89);
    EXPECT_EQ(run[87]["first"], nullptr);
    EXPECT_EQ(run[88]["frame"], 90);
    // At frame 90 the new pipe has already moved once, to 317.5; a draw of 0.5 puts its gap at
    // 170..310.
    EXPECT_EQ(run[88]["first"], nlohmann::json({317.5, 170, 310}));
    // Score 3 matches the count at frame 420 traced above.
    EXPECT_EQ(state()["shown"][0], "3");
}

// Each case holds the bird still (velocity -0.35 plus 0.35 gravity), so y is where it is judged:
// below 14 or above 466 ends the flight. A gap runs from top to top + 140.
TEST_F(FlappyJumpTest, EdgesAndColumnsEndTheFlightButCapsDoNot) {
    struct Case {
        const char* what;
        double y;
        std::vector<double> pipe;  // x after this frame's move, gap top; empty: none
        int score;
        bool dies;
        int best;
    };
    // All cases share one page, so best rises to 5, then 8, and stays there.
    const Case cases[] = {
        {"touching the top edge", 13.9, {}, 5, true, 5},
        {"just below the top", 14, {}, 0, false, 5},
        {"through the floor", 466.1, {}, 2, true, 5},
        {"just above the floor", 466, {}, 0, false, 5},
        {"column above the gap", 240, {60, 250}, 8, true, 8},
        {"column below the gap", 240, {60, 50}, 1, true, 8},
        {"inside the gap", 240, {60, 200}, 0, false, 8},
        {"only the cap reaches the bird", 240, {94, 300}, 0, false, 8},
        {"the column's left edge overlaps", 240, {93.5, 300}, 3, true, 8},
        {"the column's right edge overlaps", 240, {16.5, 300}, 3, true, 8},
        {"the column has just cleared the bird", 240, {16, 300}, 0, false, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string pipes = "[]";
        if (!c.pipe.empty()) {
            // x is set 2.5 higher because the frame moves the pipe 2.5 left before checking.
            // scored true keeps the frame from adding to the score.
            pipes = "[{ x: " + std::to_string(c.pipe[0] + 2.5) +
                    ", top: " + std::to_string(c.pipe[1]) +
                    ", bottom: " + std::to_string(c.pipe[1] + 140) + ", scored: true }]";
        }
        // The previous case may have ended the game, so flap starts a new one. frameCount 1 keeps
        // the frame away from the 90-frame pipe spawn, and the set score is the one the death text
        // must show.
        page("if (!playing) flap(); frameCount = 1; bird.y = " + std::to_string(c.y) +
             "; bird.v = -0.35; pipes = " + pipes + "; score = " + std::to_string(c.score) +
             "; __texts.length = 0; __clock.frame(); return true;");
        const auto now = state();
        EXPECT_EQ(now["playing"], !c.dies);
        EXPECT_EQ(now["frames"], c.dies ? 0 : 1);
        EXPECT_EQ(now["best"], c.best);
        EXPECT_EQ(now["shown"][1], std::to_string(c.best));
        if (c.dies) {
            const std::string line = "Score: " + std::to_string(c.score) + " · Click to retry";
            EXPECT_EQ(page("return __texts;"),
                      nlohmann::json({drawn_text("Game Over!", 160, 230, 24, true, "#ef4444"),
                                      drawn_text(line.c_str(), 160, 260, 14, false, "#aaaaaa")}));
        }
    }

    // After a death the next flap plays again from the start, and Best stays.
    page("if (playing) { bird.y = 1; bird.v = 0; __clock.frame(); } flap(); return true;");
    const auto again = state();
    EXPECT_EQ(again["playing"], true);
    EXPECT_EQ(again["score"], 0);
    EXPECT_EQ(again["best"], 8);
    EXPECT_EQ(again["pipes"], nlohmann::json::array());
    EXPECT_EQ(again["frameCount"], 1);
}

// ---------------------------------------------------------------------------------------------
// Whack-a-Mole

constexpr const char* kMoleState = R"JS(
    const code = h => h.className === 'hole mole' && h.textContent === '🐹' ? 'M'
                    : h.className === 'hole hit' && h.textContent === '💥' ? 'X'
                    : h.className === 'hole' && h.textContent === '' ? '.' : '?';
    return { holes: holes.map(code).join(''), score, missed, timeLeft, playing,
             timers: __clock.timers().filter(t => t.repeat).map(t => t.delay).sort((a, b) => a - b),
             shown: ['score', 'missed', 'time'].map(id => document.getElementById(id).textContent),
             message: document.getElementById('msg').textContent };)JS";

// Seed 9 fixes the page's random numbers for spawns no test queues.
class WhackAMoleTest : public ArcadeTest {
  protected:
    void SetUp() override { open("games/whack-a-mole.html", GamePageOptions().seed(9)); }
    nlohmann::json state() { return page(kMoleState); }

    // The random number that puts the next mole into hole `i`.
    static std::string hole(int i) { return std::to_string((i + 0.5) / 9); }
};

// The spawner repeats every 800 ms and the clock every 1000 ms; timers lists only repeating
// timers, so the 200 ms struck look is not among them.
TEST_F(WhackAMoleTest, MolesComeUpAndAreWhackedOrMissed) {
    const auto idle = state();
    EXPECT_EQ(idle["holes"], ".........");
    EXPECT_EQ(idle["playing"], false);
    EXPECT_EQ(idle["timers"], nlohmann::json::array());
    EXPECT_EQ(idle["shown"], nlohmann::json({"0", "0", "30"}));
    EXPECT_EQ(page("return document.querySelector('.stats span:last-child b').textContent;"),
              "30s");
    // Clicks and five seconds before Start change nothing in the whole state.
    page("holes[4].click(); __clock.advance(5000); return true;");
    EXPECT_EQ(state(), idle) << "nothing runs before Start";

    page(click_script("#startBtn") + "; return true;");
    EXPECT_EQ(state()["timers"], nlohmann::json({800, 1000}));

    struct Step {
        const char* what;
        std::string script;
        const char* holes;
        int score;
        int missed;
        int time;
    };
    // Time trace: moles at 800, 1600, 2400, 3200 and 4000 ms, the clock ticking at each 1000. A
    // spawn counts a miss only when a mole is still up. The whack at 3900 sets a clear due at
    // 4100, which leaves the mole that came up at 4000 in place.
    const Step steps[] = {
        {"first mole at 800 ms", "__random.queue([" + hole(4) + "]); __clock.advance(800);",
         "....M....", 0, 0, 30},
        {"an empty hole does nothing", "holes[3].click();", "....M....", 0, 0, 30},
        {"the mole is whacked", "holes[4].click();", "....X....", 1, 0, 30},
        {"a struck hole cannot be whacked again", "holes[4].click();", "....X....", 1, 0, 30},
        {"the struck look clears after 200 ms", "__clock.advance(200);", ".........", 1, 0, 29},
        {"no mole was up: no miss", "__random.queue([" + hole(0) + "]); __clock.advance(600);",
         "M........", 1, 0, 29},
        {"a mole left up is missed, even in the same hole",
         "__random.queue([" + hole(0) + "]); __clock.advance(800);", "M........", 1, 1, 28},
        {"missed again elsewhere", "__random.queue([" + hole(8) + "]); __clock.advance(800);",
         "........M", 1, 2, 27},
        {"whacked just before the next spawn", "__clock.advance(700); holes[8].click();",
         "........X", 2, 2, 27},
        {"the next mole comes up in the struck hole",
         "__random.queue([" + hole(8) + "]); __clock.advance(100);", "........M", 2, 2, 26},
        {"the struck look's timer leaves the new mole shown", "__clock.advance(100);", "........M",
         2, 2, 26},
        {"and that mole can be whacked", "holes[8].click();", "........X", 3, 2, 26},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        page(step.script + " return true;");
        const auto now = state();
        EXPECT_EQ(now["holes"], step.holes);
        EXPECT_EQ(now["score"], step.score);
        EXPECT_EQ(now["missed"], step.missed);
        EXPECT_EQ(now["shown"],
                  nlohmann::json({std::to_string(step.score), std::to_string(step.missed),
                                  std::to_string(step.time)}));
        // Every step keeps exactly one spawner and one clock.
        EXPECT_EQ(now["timers"], nlohmann::json({800, 1000}));
    }
}

TEST_F(WhackAMoleTest, RestartDuringPlayStartsAFreshThirtySeconds) {
    // Spawns at 800, 1600 and 2400 fill holes 2, 5 and 7; the two moles left up count two misses.
    // Hole 7 is whacked, and at 2500 ms two seconds have ticked.
    page(click_script("#startBtn") + "; __random.queue([" + hole(2) + ", " + hole(5) + ", " +
         hole(7) + "]); __clock.advance(2400); holes[7].click(); __clock.advance(100); " +
         "return true;");
    const auto before = state();
    EXPECT_EQ(before["holes"], ".......X.");
    EXPECT_EQ(before["shown"], nlohmann::json({"1", "2", "28"}));

    // Pressed three times: still one clock and one spawner.
    page(click_script("#startBtn") + "; " + click_script("#startBtn") + "; " +
         click_script("#startBtn") + "; return true;");
    const auto fresh = state();
    EXPECT_EQ(fresh["holes"], ".........");
    EXPECT_EQ(fresh["shown"], nlohmann::json({"0", "0", "30"}));
    EXPECT_EQ(fresh["message"], "");
    EXPECT_EQ(fresh["playing"], true);
    EXPECT_EQ(fresh["timers"], nlohmann::json({800, 1000}));

    // The new game's first spawn, 800 ms after Start, finds no mole up and counts no miss.
    page("__random.queue([" + hole(1) + "]); __clock.advance(800); return true;");
    const auto first = state();
    EXPECT_EQ(first["holes"], ".M.......");
    EXPECT_EQ(first["missed"], 0) << "the new game's first spawn counts no miss";
    page("__clock.advance(200); return true;");
    // The time drops after 1000 ms counted from the restart, so the old clock is gone.
    EXPECT_EQ(state()["shown"], nlohmann::json({"0", "0", "29"})) << "a fresh clock";
}

TEST_F(WhackAMoleTest, TimeUpEndsTheGameAndLeavesTheLastMoleUncounted) {
    // At 29599 ms there have been 29 ticks and spawns every 800 ms up to 28800. The hole 0 mole
    // was whacked, so the 34 spawns after the one at 1600 each miss a mole; spawns past the queued
    // one use the seeded numbers.
    page(click_script("#startBtn") + "; __random.queue([" + hole(0) +
         "]); __clock.advance(800); holes[0].click(); __random.queue([" + hole(6) +
         "]); __clock.advance(28799); return true;");
    const auto late = state();
    EXPECT_EQ(late["shown"], nlohmann::json({"1", "34", "1"}));
    EXPECT_EQ(late["message"], "");

    // The spawn at 29600 puts a mole in hole 3 and misses the one from 28800, for 35. The tick at
    // 30000 then ends the game with that mole up and uncounted.
    page("__random.queue([" + hole(3) + "]); __clock.advance(401); return true;");
    const auto over = state();
    EXPECT_EQ(over["playing"], false);
    EXPECT_EQ(over["timers"], nlohmann::json::array());
    EXPECT_EQ(over["shown"], nlohmann::json({"1", "35", "0"}));
    EXPECT_EQ(over["message"], "🎉 Game Over! Score: 1 | Missed: 35");
    EXPECT_EQ(over["holes"], "...M.....") << "the last mole stays shown";

    page("holes[3].click(); holes[4].click(); __clock.advance(5000); return true;");
    // After time is up, clicking the mole still shown or any hole, or letting time pass, leaves
    // the whole state unchanged.
    EXPECT_EQ(state(), over) << "clicks after time is up change nothing";
}

}  // namespace
}  // namespace quorvex::test
