// The Maze Runner page in a real tab: every maze is a perfect maze joining the start to the exit,
// the carving follows its order of directions, walls stop the player, and reaching the exit
// completes the level.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

using nlohmann::json;

// Records the text the page writes on its canvas, before the page's script runs.
constexpr const char* kCanvasTextRecorder = R"JS(
(() => {
  window.__texts = [];
  const fillText = CanvasRenderingContext2D.prototype.fillText;
  CanvasRenderingContext2D.prototype.fillText = function (text, x, y, ...rest) {
    __texts.push({ text: String(text), x, y, font: this.font, colour: this.fillStyle });
    return fillText.call(this, text, x, y, ...rest);
  };
})();
)JS";

// Page helpers for the tests, installed once per page:
//  - path() answers the arrow keys of the shortest way from the player to the exit, found by a
//    breadth-first search of the page's maze;
//  - press(key) presses a key on the page;
//  - pixel(x, y) answers the canvas colour there as [r, g, b].
constexpr const char* kHelpers = R"JS(
    const keys = [['ArrowUp', 0, -1], ['ArrowDown', 0, 1], ['ArrowLeft', -1, 0], ['ArrowRight', 1, 0]];
    window.__t = {
      path() {
        const key = (x, y) => y * 20 + x;
        const from = new Map([[key(player.x, player.y), null]]);
        const queue = [[player.x, player.y]];
        while (queue.length) {
          const [x, y] = queue.shift();
          for (const [name, dx, dy] of keys) {
            const nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx > 19 || ny > 19 || maze[ny][nx] !== 0) continue;
            if (from.has(key(nx, ny))) continue;
            from.set(key(nx, ny), [key(x, y), name]);
            queue.push([nx, ny]);
          }
        }
        const steps = [];
        for (let at = key(exit.x, exit.y); from.get(at); at = from.get(at)[0]) {
          steps.unshift(from.get(at)[1]);
        }
        return steps;
      },
      press(key) {
        return !document.body.dispatchEvent(new KeyboardEvent('keydown',
            { key, bubbles: true, cancelable: true }));
      },
      pixel(x, y) {
        return [...document.getElementById('maze').getContext('2d').getImageData(x, y, 1, 1).data]
            .slice(0, 3);
      },
      shown() {
        const text = id => document.getElementById(id).textContent;
        return { moves: text('moves'), time: text('time'), level: text('level') };
      },
    };
    return true;)JS";

// The maze carved when every choice takes the first candidate (up, then down, then left, then
// right) or the last: a serpentine down and up the columns, or right and left along the rows.
json serpentine(bool first_candidate) {
    std::vector<std::vector<int>> cells(20, std::vector<int>(20, 1));
    for (int a = 1; a <= 17; a += 2) {
        for (int b = 1; b <= 17; ++b) {
            // Columns a, or rows a, are open from end to end.
            (first_candidate ? cells[b][a] : cells[a][b]) = 0;
        }
    }
    for (int a = 1; a < 17; a += 2) {
        // Turns alternate between the far end and the near end of the lane.
        const int end = ((a - 1) / 2) % 2 == 0 ? 17 : 1;
        (first_candidate ? cells[end][a + 1] : cells[a + 1][end]) = 0;
    }
    return cells;
}

class MazeRunnerTest : public GamePageTest {
  protected:
    std::string open_maze(GamePageOptions options = GamePageOptions()) {
        const std::string label =
            open_game("games/maze-runner.html", options.prelude(kCanvasTextRecorder));
        if (!label.empty() && eval(label, kHelpers) != true) {
            ADD_FAILURE() << "the test helpers did not install";
            return "";
        }
        return label;
    }
};

TEST_F(MazeRunnerTest, EveryMazeOverManySeedsIsAPerfectMazeFromStartToExit) {
    const std::string label = open_maze();
    ASSERT_FALSE(label.empty());
    // A perfect maze on this grid: the outer rows and columns 0, 18 and 19 and every cell with
    // both coordinates even stay walls, all 81 rooms are open, 80 passages join them (161 open
    // cells in all), and every open cell is reached from the start.
    const auto result = eval(label, R"JS(
        const faults = [];
        const shapes = new Set();
        for (let seed = 1; seed <= 300; seed++) {
          __random.seed(seed);
          document.getElementById('newMaze').click();
          const fault = reason => faults.push({ seed, reason });
          if (maze.length !== 20 || maze.some(row => row.length !== 20)) { fault('size'); continue; }
          let open = 0, rooms = 0, solid = true;
          for (let y = 0; y < 20; y++) {
            for (let x = 0; x < 20; x++) {
              const border = [0, 18, 19].includes(x) || [0, 18, 19].includes(y);
              const even = x % 2 === 0 && y % 2 === 0;
              if (maze[y][x] === 0) open++;
              else if (maze[y][x] !== 1) fault('cell value ' + maze[y][x]);
              if ((border || even) && maze[y][x] !== 1) solid = false;
              if (x % 2 === 1 && y % 2 === 1 && x <= 17 && y <= 17 && maze[y][x] === 0) rooms++;
            }
          }
          if (!solid) fault('a border or even cell is open');
          if (rooms !== 81) fault('rooms open: ' + rooms);
          if (open !== 161) fault('open cells: ' + open);
          const seen = new Set(['1,1']);
          const queue = [[1, 1]];
          while (queue.length) {
            const [x, y] = queue.shift();
            for (const [dx, dy] of [[0, -1], [0, 1], [-1, 0], [1, 0]]) {
              const nx = x + dx, ny = y + dy;
              if (maze[ny] && maze[ny][nx] === 0 && !seen.has(nx + ',' + ny)) {
                seen.add(nx + ',' + ny);
                queue.push([nx, ny]);
              }
            }
          }
          if (!seen.has('17,17')) fault('exit unreachable');
          if (seen.size !== open) fault('reached ' + seen.size + ' of ' + open);
          if (player.x !== 1 || player.y !== 1 || exit.x !== 17 || exit.y !== 17) fault('places');
          shapes.add(JSON.stringify(maze));
        }
        return { faults, shapes: shapes.size };)JS",
                             60s);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["faults"], json::array());
    // The seeds give mazes of their own, not one maze over and over.
    EXPECT_GE((*result)["shapes"].get<int>(), 295);
}

TEST_F(MazeRunnerTest, CarvingTriesUpDownLeftRightInThatOrder) {
    const std::string label = open_maze();
    ASSERT_FALSE(label.empty());
    struct Case {
        double draw;
        bool first_candidate;
    };
    // Each choice draws one number; 80 passages take 80 draws.
    for (const Case& c : {Case{0.0, true}, Case{0.999, false}}) {
        SCOPED_TRACE(c.draw);
        const auto carved =
            eval(label, "__random.queue(new Array(80).fill(" + std::to_string(c.draw) +
                            ")); document.getElementById('newMaze').click(); "
                            "return maze;");
        ASSERT_TRUE(carved) << carved.error();
        EXPECT_EQ(*carved, serpentine(c.first_candidate));
    }
}

TEST_F(MazeRunnerTest, WallsStopThePlayerAndTheExitCompletesTheLevel) {
    const std::string label = open_maze(GamePageOptions().manual_clock());
    ASSERT_FALSE(label.empty());
    // The serpentine down the columns: from (1,1) only the way down is open.
    ASSERT_EQ(eval(label,
                   "__random.queue(new Array(80).fill(0)); "
                   "document.getElementById('newMaze').click(); return true;"),
              true);
    struct Bump {
        const char* control;
        bool button;
        json at;
        int moves;
    };
    const std::vector<Bump> bumps = {
        {"ArrowUp", false, {1, 1}, 0},    {"ArrowLeft", false, {1, 1}, 0},
        {"ArrowRight", false, {1, 1}, 0}, {"↑", true, {1, 1}, 0},
        {"←", true, {1, 1}, 0},           {"→", true, {1, 1}, 0},
        {"↓", true, {1, 2}, 1},           {"ArrowUp", false, {1, 1}, 2},
        {"ArrowRight", false, {1, 1}, 2}, {"ArrowDown", false, {1, 2}, 3},
    };
    for (const Bump& b : bumps) {
        SCOPED_TRACE(b.control);
        const std::string act =
            b.button ? "[...document.querySelectorAll('.dir')].find(e => e.textContent === " +
                           json(b.control).dump() + ").click();"
                     : "__t.press(" + json(b.control).dump() + ");";
        const auto state = eval(label, act +
                                           " return { at: [player.x, player.y], moves, shown: "
                                           "__t.shown().moves };");
        ASSERT_TRUE(state) << state.error();
        EXPECT_EQ(*state,
                  json({{"at", b.at}, {"moves", b.moves}, {"shown", std::to_string(b.moves)}}));
    }

    // Before the exit: the walls, the exit and the player drawn in their colours.
    const auto drawn = eval(label, R"JS(
        return { wall: __t.pixel(5, 5), room: __t.pixel(3 * 18 + 9, 3 * 18 + 9),
                 exitCell: __t.pixel(17 * 18 + 3, 17 * 18 + 3),
                 player: __t.pixel(1 * 18 + 9, 2 * 18 + 9) };)JS");
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(*drawn, json({{"wall", {26, 18, 48}},
                            {"room", {10, 6, 24}},
                            {"exitCell", {34, 197, 94}},
                            {"player", {232, 86, 63}}}));

    // Two and a half seconds in, the player walks to the exit.
    const auto finished = eval(label, R"JS(
        __clock.advance(2500);
        const steps = __t.path();
        const suppressed = steps.map(key => __t.press(key)).every(Boolean);
        const texts = __texts.map(t => [t.text, t.x, t.y, t.colour, /bold/.test(t.font),
                                        /20px/.test(t.font) ? 20 : /13px/.test(t.font) ? 13 : 0]);
        return { steps: steps.length, suppressed, moves, completed, level,
                 at: [player.x, player.y], shown: __t.shown(), timers: __clock.timers().length,
                 texts, dimmedWall: __t.pixel(5, 5) };)JS");
    ASSERT_TRUE(finished) << finished.error();
    const int steps = (*finished)["steps"].get<int>();
    EXPECT_GT(steps, 100);
    const std::string moves = std::to_string(steps + 3);
    EXPECT_EQ((*finished)["suppressed"], true);
    EXPECT_EQ((*finished)["moves"], steps + 3);
    EXPECT_EQ((*finished)["completed"], true);
    EXPECT_EQ((*finished)["level"], 2);
    EXPECT_EQ((*finished)["at"], json({17, 17}));
    // The Level display keeps its number until the next maze.
    EXPECT_EQ((*finished)["shown"], json({{"moves", moves}, {"time", "2s"}, {"level", "1"}}));
    EXPECT_EQ((*finished)["timers"], 0);
    EXPECT_EQ((*finished)["texts"],
              json({{"Level Complete!", 180, 170, "#22c55e", true, 20},
                    {moves + " moves, 2s — Click New Maze", 180, 195, "#aaaaaa", false, 13}}));
    // Black at alpha 0.6 over the wall colour (26, 18, 48).
    const json dimmed = (*finished)["dimmedWall"];
    const std::vector<int> expected_dim = {10, 7, 19};
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(dimmed[channel].get<int>(), expected_dim[channel], 1) << "channel " << channel;
    }

    // Completed: the keys and buttons do nothing and the clock stays still.
    const auto frozen = eval(label, R"JS(
        __t.press('ArrowUp');
        __t.press('ArrowLeft');
        document.querySelector('.dir').click();
        __clock.advance(3000);
        return { at: [player.x, player.y], moves, shown: __t.shown() };)JS");
    ASSERT_TRUE(frozen) << frozen.error();
    EXPECT_EQ(*frozen, json({{"at", {17, 17}},
                             {"moves", steps + 3},
                             {"shown", {{"moves", moves}, {"time", "2s"}, {"level", "1"}}}}));

    // The next maze shows level 2 and starts over; pressing New Maze again keeps one clock.
    const auto next = eval(label, R"JS(
        document.getElementById('newMaze').click();
        document.getElementById('newMaze').click();
        const fresh = { shown: __t.shown(), completed, at: [player.x, player.y],
                        timers: __clock.timers().map(t => [t.delay, t.repeat]) };
        __clock.advance(3000);
        fresh.later = __t.shown().time;
        return fresh;)JS");
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, json({{"shown", {{"moves", "0"}, {"time", "0s"}, {"level", "2"}}},
                           {"completed", false},
                           {"at", {1, 1}},
                           {"timers", {{1000, true}}},
                           {"later", "3s"}}));
}

TEST_F(MazeRunnerTest, PageShowsTheGamesSkeleton) {
    // On the hand-driven clock, so the running timer cannot tick before the page is read.
    const std::string label = open_maze(GamePageOptions().manual_clock());
    ASSERT_FALSE(label.empty());
    const auto page = eval(label, R"JS(
        const text = s => document.querySelector(s).textContent;
        const canvas = document.getElementById('maze');
        return { title: document.title, heading: text('h1'), line: text('.sub'),
                 stats: text('.stats').replace(/\s+/g, ' ').trim(), button: text('#newMaze'),
                 arrows: [...document.querySelectorAll('.dir')].map(e => e.textContent).join(''),
                 canvas: [canvas.width, canvas.height] };)JS");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(*page, json({{"title", "Maze Runner"},
                           {"heading", "🏃 Maze Runner"},
                           {"line", "Arrow keys or buttons. Reach the green exit!"},
                           {"stats", "Moves: 0 Time: 0s Level: 1"},
                           {"button", "New Maze"},
                           {"arrows", "↑←↓→"},
                           {"canvas", {360, 360}}}));
}

}  // namespace
}  // namespace quorvex::test
