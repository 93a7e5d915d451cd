// The 2048 page in a real tab: how a line slides and merges, moves that change nothing, the end
// of the game and the 2048 notice, swipes, keys and the tiles' looks.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

using nlohmann::json;

// Page helpers for the tests, installed once per page:
//  - set(cells) puts a board in place as the page's own state, with score 0 and play going on;
//  - state() reads the board, the score and best as shown, the message and the over flag;
//  - press(key) presses a key on the page.
constexpr const char* kHelpers = R"JS(
    window.__t = {
      set(cells) {
        grid = cells.slice();
        score = 0;
        over = false;
        draw();
      },
      state() {
        return { grid: grid.slice(), score: document.getElementById('score').textContent,
                 best: document.getElementById('best').textContent,
                 msg: document.getElementById('msg').textContent, over };
      },
      press(key) {
        return !document.body.dispatchEvent(new KeyboardEvent('keydown',
            { key, bubbles: true, cancelable: true }));
      },
    };
    return true;)JS";

// Sixteen zeros, one per cell in reading order, so cell r * 4 + c is row r, column c of the 4x4
// board.
json empty_board() {
    return json(std::vector<int>(16, 0));
}

// The board with `line` placed in row 2 for a horizontal key, or in column 1 for a vertical one.
json board_with_line(const std::string& key, const std::vector<int>& line) {
    json cells = empty_board();
    const bool vertical = key == "ArrowUp" || key == "ArrowDown";
    for (int k = 0; k < 4; ++k) {
        // Row 2 spans cells 8 to 11 and column 1 spans cells 1, 5, 9 and 13. For ArrowUp, {2, 2,
        // 4, 0} goes to cells 1, 5 and 9, and cell 13 stays 0. Only the first four values of
        // `line` are read, so it must hold at least four, and cell 0 stays empty either way.
        cells[vertical ? k * 4 + 1 : 8 + k] = line[k];
    }
    return cells;
}

class TwentyFortyEightTest : public GamePageTest {
  protected:
    // Opens the page and installs the helpers. kHelpers ends in return true, so any other answer
    // means the install failed. On that failure, or when the page did not open, the label comes
    // back empty, and each test's ASSERT_FALSE on it stops the test before any eval runs.
    std::string open_board(const GamePageOptions& options = GamePageOptions()) {
        const std::string label = open_game("games/twenty-forty-eight.html", options);
        if (!label.empty() && eval(label, kHelpers) != true) {
            ADD_FAILURE() << "the test helpers did not install";
            return "";
        }
        return label;
    }
};

// Each case lays one line, slides it and expects the merged line plus a single new tile. The score
// and Best must equal the sum of the merged tiles: {2, 4, 4, 2} slid left merges only the middle
// pair into 8, giving {2, 8, 2, 0} and 8 points.
TEST_F(TwentyFortyEightTest, ALineMergesEachTileOnceTowardTheSlide) {
    const std::string label = open_board();
    ASSERT_FALSE(label.empty());
    struct Case {
        std::string key;
        std::vector<int> before;
        std::vector<int> after;
        int points;
    };
    const std::vector<Case> cases = {
        {"ArrowLeft", {2, 2, 2, 2}, {4, 4, 0, 0}, 8},
        {"ArrowLeft", {2, 2, 4, 0}, {4, 4, 0, 0}, 4},
        {"ArrowLeft", {4, 4, 8, 0}, {8, 8, 0, 0}, 8},
        {"ArrowLeft", {0, 2, 0, 2}, {4, 0, 0, 0}, 4},
        {"ArrowLeft", {4, 0, 4, 8}, {8, 8, 0, 0}, 8},
        {"ArrowLeft", {2, 4, 4, 2}, {2, 8, 2, 0}, 8},
        {"ArrowLeft", {8, 0, 0, 16}, {8, 16, 0, 0}, 0},
        {"ArrowRight", {2, 2, 2, 2}, {0, 0, 4, 4}, 8},
        // The pair nearest the side slid to merges first.
        {"ArrowRight", {2, 2, 2, 0}, {0, 0, 2, 4}, 4},
        {"ArrowRight", {8, 4, 4, 0}, {0, 0, 8, 8}, 8},
        {"ArrowUp", {2, 2, 4, 4}, {4, 8, 0, 0}, 12},
        {"ArrowUp", {0, 0, 0, 1024}, {1024, 0, 0, 0}, 0},
        {"ArrowDown", {2, 0, 2, 2}, {0, 0, 2, 4}, 4},
        {"ArrowDown", {16, 16, 16, 16}, {0, 0, 32, 32}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + json(c.before).dump());
        // The new tile goes on the first empty cell, which is cell 0 for every line above, and
        // is a 2.
        json expected = board_with_line(c.key, c.after);
        // The queued draw 0 takes the first empty cell, and 0.5, being below 0.9, makes the tile a
        // 2. Cell 0 is empty on every board that board_with_line builds.
        expected[0] = 2;
        // set() leaves best alone, so it is zeroed here. Otherwise the Best of an earlier case
        // would be shown instead of this move's points.
        const auto after = eval(label, "__t.set(" + board_with_line(c.key, c.before).dump() +
                                           "); best = 0; __random.queue([0, 0.5]); __t.press(" +
                                           json(c.key).dump() + "); return __t.state();");
        ASSERT_TRUE(after) << after.error();
        const std::string points = std::to_string(c.points);
        // Score and Best are compared as text because state() reads them from the page.
        EXPECT_EQ(*after, json({{"grid", expected},
                                {"score", points},
                                {"best", points},
                                {"msg", ""},
                                {"over", false}}));
    }
}

// Each line is either already packed toward the slide or empty, so the key changes nothing on the
// board.
TEST_F(TwentyFortyEightTest, AMoveThatChangesNothingAddsNoTile) {
    const std::string label = open_board();
    ASSERT_FALSE(label.empty());
    struct Case {
        std::string key;
        std::vector<int> line;
    };
    const std::vector<Case> cases = {
        {"ArrowLeft", {2, 4, 8, 16}}, {"ArrowLeft", {2, 0, 0, 0}}, {"ArrowRight", {0, 0, 2, 4}},
        {"ArrowUp", {2, 4, 0, 0}},    {"ArrowDown", {0, 2, 4, 2}}, {"ArrowDown", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + json(c.line).dump());
        // press() answers true when the key's default action was prevented, so the arrow still
        // counts as handled. The two queued draws coming back untouched shows that no tile was
        // added, and 'kept' shows the message was not cleared.
        const json board = board_with_line(c.key, c.line);
        // The random numbers queued for a new tile must still be waiting afterwards, and the
        // message must stay as it was.
        const auto after = eval(label, "__t.set(" + board.dump() +
                                           "); document.getElementById('msg').textContent = "
                                           "'kept'; __random.queue([0.25, 0.75]); const "
                                           "suppressed = __t.press(" +
                                           json(c.key).dump() +
                                           "); return { state: __t.state(), suppressed, "
                                           "pending: [Math.random(), Math.random()] };");
        ASSERT_TRUE(after) << after.error();
        EXPECT_EQ((*after)["state"]["grid"], board);
        EXPECT_EQ((*after)["state"]["score"], "0");
        EXPECT_EQ((*after)["state"]["msg"], "kept");
        EXPECT_EQ((*after)["suppressed"], true);
        EXPECT_EQ((*after)["pending"], json({0.25, 0.75}));
    }
}

TEST_F(TwentyFortyEightTest, NewTilesFallUniformlyOnEmptyCells) {
    const std::string label = open_board();
    ASSERT_FALSE(label.empty());
    struct Case {
        double cell_draw;
        double value_draw;
        int cell;
        int value;
    };
    // The empty cells are 3, 7 and 12; the first draw picks one of the three, the second the
    // value (4 from 0.9 up).
    const std::vector<Case> cases = {
        {0.0, 0.0, 3, 2},
        {0.34, 0.89, 7, 2},
        {0.5, 0.9, 7, 4},
        {0.99, 0.95, 12, 4},
    };
    // By the cases, a draw d picks empty cell number floor(d * 3) of the three. 0.34 * 3 = 1.02
    // and 0.5 * 3 = 1.5 both give the second, cell 7, and 0.99 gives the third, cell 12.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cell_draw) + ", " + std::to_string(c.value_draw));
        // The script returns [cell, value] for each cell that changed, so expecting a single pair
        // also proves that no other cell changed.
        const auto placed = eval(label, R"JS(
            const cells = [2, 4, 8, 0, 16, 32, 64, 0, 2, 4, 8, 16, 0, 32, 64, 128];
            __t.set(cells);
            __random.queue([)JS" + std::to_string(c.cell_draw) +
                                            ", " + std::to_string(c.value_draw) + R"JS(]);
            addRandomTile();
            return grid.map((v, i) => (v !== cells[i] ? [i, v] : null)).filter(Boolean);)JS");
        ASSERT_TRUE(placed) << placed.error();
        EXPECT_EQ(*placed, json({{c.cell, c.value}}));
    }

    // A full board takes no tile, and a new game starts with two.
    const auto full_and_new = eval(label, R"JS(
        const full = [2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 4, 4, 2, 4, 2];
        __t.set(full);
        addRandomTile();
        const unchanged = JSON.stringify(grid) === JSON.stringify(full);
        document.getElementById('newGame').click();
        return { unchanged, tiles: grid.filter(v => v !== 0).length,
                 values: grid.every(v => v === 0 || v === 2 || v === 4) };)JS");
    // The full checkerboard has no empty cell, so addRandomTile must leave it as it was. After New
    // Game exactly two cells hold a tile, each a 2 or a 4.
    ASSERT_TRUE(full_and_new) << full_and_new.error();
    EXPECT_EQ(*full_and_new, json({{"unchanged", true}, {"tiles", 2}, {"values", true}}));
}

TEST_F(TwentyFortyEightTest, AMoveIsPossibleWhileACellIsEmptyOrNeighboursMatch) {
    const std::string label = open_board();
    ASSERT_FALSE(label.empty());
    struct Case {
        const char* name;
        std::vector<int> cells;
        bool possible;
    };
    // The first board alternates 2 and 4 so that no two neighbours match. Each later case changes
    // a cell or two to open one possibility, or, in the last, to put equal values next to each
    // other only in reading order.
    const std::vector<Case> cases = {
        {"full, no equal neighbours", {2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 4, 4, 2, 4, 2}, false},
        {"one empty cell", {2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 4, 4, 2, 4, 0}, true},
        {"equal pair in a row", {2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 4, 4, 2, 8, 8}, true},
        {"equal pair in a column", {2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 8, 4, 2, 4, 8}, true},
        // Cells 3 and 4 follow each other in reading order but lie in different rows.
        {"equal across a row's end", {2, 4, 2, 8, 8, 2, 4, 2, 2, 4, 2, 4, 4, 2, 4, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto possible =
            eval(label, "__t.set(" + json(c.cells).dump() + "); return canMove();");
        ASSERT_TRUE(possible) << possible.error();
        EXPECT_EQ(*possible, c.possible);
    }
}

TEST_F(TwentyFortyEightTest, ReachingTheGoalGoesOnAndTheLastMoveEndsTheGame) {
    const std::string label = open_board();
    ASSERT_FALSE(label.empty());
    // 1024 + 1024 makes the goal: the notice shows and play goes on.
    const auto goal = eval(label, R"JS(
        best = 0;
        __t.set([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1024, 1024, 0, 0]);
        __random.queue([0, 0.5]);
        __t.press('ArrowLeft');
        return __t.state();)JS");
    // Cells 12 and 13 merge into 2048 on cell 12, and the new 2 lands on cell 0, the first empty
    // cell.
    ASSERT_TRUE(goal) << goal.error();
    EXPECT_EQ(*goal, json({{"grid", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2048, 0, 0, 0}},
                           {"score", "2048"},
                           {"best", "2048"},
                           {"msg", "🎉 You reached 2048!"},
                           {"over", false}}));

    // The move that fills the last cell with no equal neighbours left ends the game, and its
    // message replaces the goal's.
    const auto ended = eval(label, R"JS(
        grid = [2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 4, 1024, 1024, 8, 16];
        draw();
        __random.queue([0, 0.5]);
        __t.press('ArrowLeft');
        return __t.state();)JS");
    // This step assigns grid and calls draw() instead of set(), so the 2048 points from the goal
    // step stay, and merging the two 1024s adds 2048 more for 4096. The slide leaves cell 15 as
    // the only empty cell and the new 2 fills it. With no equal neighbours left, the game is over.
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ(*ended, json({{"grid", {2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 4, 2048, 8, 16, 2}},
                            {"score", "4096"},
                            {"best", "4096"},
                            {"msg", "Game Over! Score: 4096"},
                            {"over", true}}));

    // Once over, keys change nothing even where a move would be possible.
    const auto after_over = eval(label, R"JS(
        grid[15] = 0;
        __t.press('ArrowRight');
        __t.press('ArrowDown');
        return __t.state();)JS");
    // grid[15] was emptied without a draw, so a move would be possible. Even so, neither key
    // changes the grid or the message while over is set.
    ASSERT_TRUE(after_over) << after_over.error();
    EXPECT_EQ((*after_over)["grid"], json({2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 4, 2048, 8, 16, 0}));
    EXPECT_EQ((*after_over)["msg"], "Game Over! Score: 4096");

    // A new game clears the score, the message and the end, and keeps Best.
    const auto renewed = eval(label, R"JS(
        document.getElementById('newGame').click();
        const state = __t.state();
        state.tiles = state.grid.filter(v => v !== 0).length;
        delete state.grid;
        return state;)JS");
    // The grid is replaced by its tile count, since where a new game's two tiles land depends on
    // the random numbers.
    ASSERT_TRUE(renewed) << renewed.error();
    EXPECT_EQ(*renewed,
              json({{"score", "0"}, {"best", "4096"}, {"msg", ""}, {"over", false}, {"tiles", 2}}));
}

// A swipe runs from (100, 100) to (100 + dx, 100 + dy), and the 8 on cell 5 ends on 4, 7, 1 or 13
// for left, right, up or down. The cases expect a horizontal slide whenever |dx| exceeds |dy|,
// with no minimum length. Otherwise a vertical slide happens only when |dy| exceeds 30: 30 down
// with 30 across moves nothing, while 31 down with 20 across moves down.
TEST_F(TwentyFortyEightTest, SwipesAndKeysChooseTheDirection) {
    const std::string label = open_board();
    ASSERT_FALSE(label.empty());
    struct Case {
        const char* name;
        int dx;
        int dy;
        int lands_on;  // where the 8 on cell 5 ends up
    };
    const std::vector<Case> cases = {
        {"short right: no minimum length across", 5, 0, 7},
        {"short left", -5, 0, 4},
        {"more across than up", 5, -4, 7},
        {"more across than down", -40, 39, 4},
        {"too short downward", 0, 20, 5},
        {"exactly 30 px upward is still too short", 0, -30, 5},
        {"as far across as down, and not far enough down", 30, 30, 5},
        {"down", 0, 31, 13},
        {"up", 0, -31, 1},
        {"more down than across", 20, 31, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each touch is a plain Event given a touches or changedTouches list with one point,
        // dispatched on the board so that it bubbles.
        const auto moved =
            eval(label, R"JS(
            __t.set([0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
            const touch = (type, list, x, y) => {
              const event = new Event(type, { bubbles: true, cancelable: true });
              event[list] = [{ clientX: x, clientY: y }];
              document.getElementById('board').dispatchEvent(event);
            };
            touch('touchstart', 'touches', 100, 100);
            touch('touchend', 'changedTouches', 100 + )JS" +
                            std::to_string(c.dx) + ", 100 + " + std::to_string(c.dy) + R"JS();
            return { at: grid.indexOf(8), tiles: grid.filter(v => v !== 0).length };)JS");
        ASSERT_TRUE(moved) << moved.error();
        // A swipe that moves the tile also adds a new one, so two tiles are expected, and one when
        // the 8 stays on cell 5.
        EXPECT_EQ(*moved, json({{"at", c.lands_on}, {"tiles", c.lands_on == 5 ? 1 : 2}}));
    }

    // The arrow keys slide with their default action suppressed; other keys are left alone.
    const auto keys = eval(label, R"JS(
        const where = {};
        for (const key of ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'a', ' ']) {
          __t.set([0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
          const suppressed = __t.press(key);
          where[key] = [grid.indexOf(8), suppressed];
        }
        return where;)JS");
    // Each arrow moves the 8 and has its default prevented, while 'a' and the space leave it on
    // cell 5 and keep their default.
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(*keys, json({{"ArrowLeft", {4, true}},
                           {"ArrowRight", {7, true}},
                           {"ArrowUp", {1, true}},
                           {"ArrowDown", {13, true}},
                           {"a", {5, false}},
                           {" ", {5, false}}}));
}

TEST_F(TwentyFortyEightTest, TilesTakeTheLookOfTheirValue) {
    const std::string label = open_board();
    ASSERT_FALSE(label.empty());
    // Cell 0 is empty and cells 1 to 13 hold 2 up to 8192. Cells 14 and 15 stay empty and are not
    // read.
    ASSERT_EQ(eval(label,
                   "__t.set([0, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 0, "
                   "0]); return true;"),
              true);
    // The cells' looks ease in; their transitions are brought to their end before the looks are
    // read.
    const auto looks = eval(label, R"JS(
        document.getAnimations().forEach(animation => animation.finish());
        return [...document.querySelectorAll('#board .cell')].slice(0, 14).map(cell => {
          const style = getComputedStyle(cell);
          return [cell.textContent, style.backgroundColor, style.color, style.fontSize,
                  style.fontWeight];
        });)JS");
    ASSERT_TRUE(looks) << looks.error();
    // The font size steps down with the number of digits: 20px up to two digits, 18px for three,
    // 16px for 1024 and 2048, and 14px for four-digit values above that. Only 2048 has black text
    // and weight 900, and 4096 and 8192 share a colour.
    const json expected = {
        {"", "rgb(10, 6, 24)", "rgba(0, 0, 0, 0)", "20px", "700"},
        {"2", "rgb(45, 31, 94)", "rgb(224, 228, 239)", "20px", "700"},
        {"4", "rgb(59, 45, 126)", "rgb(224, 228, 239)", "20px", "700"},
        {"8", "rgb(232, 86, 63)", "rgb(255, 255, 255)", "20px", "700"},
        {"16", "rgb(212, 67, 44)", "rgb(255, 255, 255)", "20px", "700"},
        {"32", "rgb(245, 158, 11)", "rgb(255, 255, 255)", "20px", "700"},
        {"64", "rgb(239, 68, 68)", "rgb(255, 255, 255)", "20px", "700"},
        {"128", "rgb(108, 92, 231)", "rgb(255, 255, 255)", "18px", "700"},
        {"256", "rgb(34, 197, 94)", "rgb(255, 255, 255)", "18px", "700"},
        {"512", "rgb(59, 130, 246)", "rgb(255, 255, 255)", "18px", "700"},
        {"1024", "rgb(236, 72, 153)", "rgb(255, 255, 255)", "16px", "700"},
        {"2048", "rgb(251, 191, 36)", "rgb(0, 0, 0)", "16px", "900"},
        {"4096", "rgb(20, 184, 166)", "rgb(255, 255, 255)", "14px", "700"},
        {"8192", "rgb(20, 184, 166)", "rgb(255, 255, 255)", "14px", "700"},
    };
    // Checking the size first keeps the indexed comparisons below inside both arrays.
    ASSERT_EQ(looks->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Each row is traced by its shown text, which is empty for the empty cell.
        SCOPED_TRACE(expected[i][0].get<std::string>());
        EXPECT_EQ((*looks)[i], expected[i]);
    }

    // Reads the page's fixed texts and the body's user-select through the WebKit-prefixed
    // property.
    const auto page = eval(label, R"JS(
        const text = s => document.querySelector(s).textContent;
        return { title: document.title, heading: text('h1'), line: text('.sub'),
                 stats: text('.stats').replace(/\s+/g, ' ').trim(), button: text('#newGame'),
                 selection: getComputedStyle(document.body).webkitUserSelect };)JS");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["title"], "2048");
    EXPECT_EQ((*page)["heading"], "🔢 2048");
    EXPECT_EQ((*page)["line"], "Arrow keys to slide. Merge same numbers!");
    EXPECT_EQ((*page)["button"], "New Game");
    EXPECT_EQ((*page)["selection"], "none");
}

}  // namespace
}  // namespace quorvex::test
