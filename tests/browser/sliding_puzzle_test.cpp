// The Sliding Puzzle page in a real tab: every shuffle can be solved, only tiles beside the blank
// slide, and solving stops the clock and the play.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

using nlohmann::json;

// Page helpers for the tests, installed once per page:
//  - solvable(cells) decides by the parity of the whole permutation against the blank's
//    distance from its home cell, a different road from the page's inversion count;
//  - dealValues(order) answers the random numbers that make the page's shuffle of
//    1..15 followed by the blank come out as `order`;
//  - deal(order) shuffles with those numbers queued and answers the board.
constexpr const char* kHelpers = R"JS(
    window.__t = {
      solvable(cells) {
        const target = cells.map(v => (v === 0 ? 15 : v - 1));
        const seen = new Array(16).fill(false);
        let cycles = 0;
        for (let i = 0; i < 16; i++) {
          if (seen[i]) continue;
          cycles++;
          for (let j = i; !seen[j]; j = target[j]) seen[j] = true;
        }
        const permutationParity = (16 - cycles) % 2;
        const at = cells.indexOf(0);
        const distance = (3 - Math.floor(at / 4)) + (3 - (at % 4));
        return permutationParity === distance % 2;
      },
      dealValues(order) {
        const cells = [...Array(15).keys()].map(n => n + 1).concat([0]);
        const values = [];
        for (let i = 15; i > 0; i--) {
          const j = cells.indexOf(order[i]);
          values.push((j + 0.5) / (i + 1));
          [cells[i], cells[j]] = [cells[j], cells[i]];
        }
        return values;
      },
      deal(order) {
        __random.queue(__t.dealValues(order));
        document.getElementById('shuffle').click();
        return board.slice();
      },
      tile(i) { return document.querySelectorAll('#board .tile')[i]; },
    };
    return true;)JS";

// 1..15 in order with the blank at `blank_index`.
json ordered_with_blank_at(int blank_index) {
    json cells = json::array();
    int next = 1;
    for (int i = 0; i < 16; ++i) {
        cells.push_back(i == blank_index ? 0 : next++);
    }
    return cells;
}

class SlidingPuzzleTest : public GamePageTest {
  protected:
    std::string open_puzzle(const GamePageOptions& options = GamePageOptions()) {
        const std::string label = open_game("games/sliding-puzzle.html", options);
        if (!label.empty() && eval(label, kHelpers) != true) {
            ADD_FAILURE() << "the test helpers did not install";
            return "";
        }
        return label;
    }
};

TEST_F(SlidingPuzzleTest, EveryShuffleOverManySeedsIsTheSeededDealMadeSolvable) {
    const std::string label = open_puzzle();
    ASSERT_FALSE(label.empty());
    // The page's board is compared with a Fisher-Yates shuffle replayed here from the same seed,
    // repaired here when it cannot be solved, and with the parity test above.
    const auto result = eval(label, R"JS(
        const faults = [];
        let repaired = 0, blankInFirstTwo = 0;
        for (let seed = 1; seed <= 400; seed++) {
          __random.seed(seed);
          const expected = [...Array(15).keys()].map(n => n + 1).concat([0]);
          for (let i = 15; i > 0; i--) {
            const j = Math.floor(Math.random() * (i + 1));
            [expected[i], expected[j]] = [expected[j], expected[i]];
          }
          if (expected.indexOf(0) < 2) blankInFirstTwo++;
          if (!__t.solvable(expected)) {
            repaired++;
            const numbered = [0, 1, 2].filter(i => expected[i] !== 0).slice(0, 2);
            [expected[numbered[0]], expected[numbered[1]]] = [expected[numbered[1]], expected[numbered[0]]];
          }
          __random.seed(seed);
          document.getElementById('shuffle').click();
          const cells = board.slice();
          if (JSON.stringify(cells) !== JSON.stringify(expected)) faults.push({ seed, cells, expected });
          else if (!__t.solvable(cells)) faults.push({ seed, unsolvable: cells });
          else if (blank !== cells.indexOf(0)) faults.push({ seed, blank });
        }
        return { faults, repairedSome: repaired > 0, keptSome: repaired < 400,
                 blankInFirstTwo: blankInFirstTwo > 0 };)JS",
                             60s);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["faults"], json::array());
    // Both branches of the repair, and a blank on the first two cells, were met.
    EXPECT_EQ((*result)["repairedSome"], true);
    EXPECT_EQ((*result)["keptSome"], true);
    EXPECT_EQ((*result)["blankInFirstTwo"], true);
}

TEST_F(SlidingPuzzleTest, UnsolvableDealsSwapTheFirstTwoNumberedTiles) {
    const std::string label = open_puzzle();
    ASSERT_FALSE(label.empty());
    struct Case {
        const char* name;
        json dealt;
        json board;
    };
    const std::vector<Case> cases = {
        // The blank on the first cell: the tiles on cells 1 and 2 change places.
        {"blank first",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // The blank on the second cell: the tiles on cells 0 and 2 change places.
        {"blank second",
         {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"blank last",
         {1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0},
         {3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}},
        // Already solvable deals stay as dealt.
        {"solvable, blank in row 1", ordered_with_blank_at(4), ordered_with_blank_at(4)},
        {"solvable, blank second",
         {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dealt = eval(label, "return __t.deal(" + c.dealt.dump() + ");");
        ASSERT_TRUE(dealt) << dealt.error();
        EXPECT_EQ(*dealt, c.board);
    }
}

TEST_F(SlidingPuzzleTest, OnlyATileSharingASideWithTheBlankSlides) {
    const std::string label = open_puzzle();
    ASSERT_FALSE(label.empty());
    struct Case {
        const char* name;
        int blank;
        int click;
        bool slides;
    };
    // The blank on cell 5 (row 1, column 1) or cell 4 (row 1, column 0).
    const std::vector<Case> cases = {
        {"above", 5, 1, true},
        {"left", 5, 4, true},
        {"right", 5, 6, true},
        {"below", 5, 9, true},
        {"diagonal above", 5, 0, false},
        {"diagonal below", 5, 10, false},
        {"two to the right", 5, 7, false},
        {"two below", 5, 13, false},
        {"the blank itself", 5, 5, false},
        {"before it in reading order, at the end of the row above", 4, 3, false},
        {"above, in the first column", 4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json before = ordered_with_blank_at(c.blank);
        const auto after =
            eval(label, "__t.deal(" + before.dump() + "); __t.tile(" + std::to_string(c.click) +
                            ").click(); return { board, blank, moves, shown: "
                            "document.getElementById('moves').textContent };");
        ASSERT_TRUE(after) << after.error();
        json expected_board = before;
        if (c.slides) {
            std::swap(expected_board[c.blank], expected_board[c.click]);
        }
        const int moves = c.slides ? 1 : 0;
        EXPECT_EQ(*after, json({{"board", expected_board},
                                {"blank", c.slides ? c.click : c.blank},
                                {"moves", moves},
                                {"shown", std::to_string(moves)}}));
    }
}

TEST_F(SlidingPuzzleTest, SolvingStopsClockAndPlayUntilTheNextShuffle) {
    const std::string label = open_puzzle(GamePageOptions().manual_clock());
    ASSERT_FALSE(label.empty());
    // One step from solved: the blank on cell 14 and tile 15 after it. The clock runs from the
    // shuffle, before any move, and pressing Shuffle again leaves one clock running.
    const auto started = eval(label, R"JS(
        __t.deal([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 15]);
        __clock.advance(1500);
        __t.deal([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 15]);
        __t.deal([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 15]);
        __clock.advance(3000);
        return { time: document.getElementById('time').textContent,
                 timers: __clock.timers().map(t => [t.delay, t.repeat]),
                 solvedShown: !document.getElementById('solved').hidden };)JS");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, json({{"time", "3s"}, {"timers", {{1000, true}}}, {"solvedShown", false}}));

    // A tile on its home cell shows green. The tiles' colours ease in; their transitions are
    // brought to their end before the colours are read.
    const auto colours = eval(label, R"JS(
        document.getAnimations().forEach(animation => animation.finish());
        const colour = i => getComputedStyle(__t.tile(i)).color;
        return [colour(0), colour(13), colour(15)];)JS");
    ASSERT_TRUE(colours) << colours.error();
    EXPECT_EQ(*colours, json({"rgb(34, 197, 94)", "rgb(34, 197, 94)", "rgb(224, 228, 239)"}));

    const auto solved = eval(label, R"JS(
        __t.tile(15).click();
        __clock.advance(5000);
        // Tile 15 is now beside the blank, but play has stopped.
        __t.tile(14).click();
        const solvedLine = document.getElementById('solved');
        return { board, moves, playing, time: document.getElementById('time').textContent,
                 timers: __clock.timers().length, solvedShown: !solvedLine.hidden,
                 solvedText: solvedLine.textContent };)JS");
    ASSERT_TRUE(solved) << solved.error();
    EXPECT_EQ(*solved, json({{"board", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}},
                             {"moves", 1},
                             {"playing", false},
                             {"time", "3s"},
                             {"timers", 0},
                             {"solvedShown", true},
                             {"solvedText", "🎉 Solved!"}}));

    const auto reshuffled = eval(label, R"JS(
        __random.seed(3);
        document.getElementById('shuffle').click();
        return { moves: document.getElementById('moves').textContent,
                 time: document.getElementById('time').textContent, playing,
                 timers: __clock.timers().length,
                 solvedShown: !document.getElementById('solved').hidden };)JS");
    ASSERT_TRUE(reshuffled) << reshuffled.error();
    EXPECT_EQ(*reshuffled, json({{"moves", "0"},
                                 {"time", "0s"},
                                 {"playing", true},
                                 {"timers", 1},
                                 {"solvedShown", false}}));
}

TEST_F(SlidingPuzzleTest, PageShowsTheGamesSkeleton) {
    const std::string label = open_puzzle();
    ASSERT_FALSE(label.empty());
    const auto page = eval(label, R"JS(
        const text = s => document.querySelector(s).textContent;
        return { title: document.title, heading: text('h1'), line: text('.sub'),
                 stats: text('.stats').replace(/\s+/g, ' ').trim(), button: text('#shuffle'),
                 tiles: document.querySelectorAll('#board .tile').length };)JS");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(*page, json({{"title", "Sliding Puzzle"},
                           {"heading", "🧩 Sliding Puzzle"},
                           {"line",
                            "Click a tile next to the empty space to slide it. Arrange 1-15 in "
                            "order!"},
                           {"stats", "Moves: 0 Time: 0s"},
                           {"button", "Shuffle"},
                           {"tiles", 16}}));
}

}  // namespace
}  // namespace quorvex::test
