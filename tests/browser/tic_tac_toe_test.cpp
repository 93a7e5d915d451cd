// Tic Tac Toe in a real tab: the computer's rule order (win, block, centre, a random corner, the
// first empty cell), its 400 ms reply, the ends of a game and the counters, driven by clicks on
// the cells with seeded random numbers and a hand-driven clock.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

using nlohmann::json;

// Helpers in the page: a click on cell i, a board laid from text ("X", "O", "-" per cell in
// reading order) with X to move, and what the page shows.
constexpr const char* kHelpers = R"JS(
window.__ttt = {
  click(cell) { document.querySelector('.cell[data-cell="' + cell + '"]').click(); },
  lay(text) {
    document.getElementById('newGame').click();
    board = [...text].map((mark) => (mark === '-' ? '' : mark));
    drawBoard();
  },
  shown() {
    const cells = [...document.querySelectorAll('#board .cell')];
    return {
      board: cells.map((cell) => (cell.classList.contains('x') ? 'X' : cell.classList.contains('o') ? 'O' : '-')).join(''),
      status: document.getElementById('status').textContent,
      scores: ['scoreX', 'scoreO', 'scoreDraw'].map((id) => Number(document.getElementById(id).textContent)),
      winCells: cells.filter((cell) => cell.classList.contains('win')).map((cell) => Number(cell.dataset.cell)),
    };
  },
};
)JS";

class TicTacToeTest : public GamePageTest {
  protected:
    std::string open() {
        return open_game("games/tic-tac-toe.html",
                         GamePageOptions().seed(5).manual_clock().prelude(kHelpers));
    }
};

// The computer's choice on boards where O is to move: the first rule that yields a cell decides,
// and within a rule the first line in line order. Only the corner rule draws a random number.
TEST_F(TicTacToeTest, ComputerChoosesByRuleOrder) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    struct Case {
        const char* name;
        const char* board;
        double drawn;
        int cell;
        bool draws;
    };
    const Case cases[] = {
        {"win in a later line than a block", "XX-OO-X--", 0.5, 5, false},
        {"win in an earlier line than a block", "OO-XX---X", 0.5, 2, false},
        {"block", "XX--O----", 0.5, 2, false},
        {"first of two blocks in line order", "XX-XO---O", 0.5, 2, false},
        {"centre after a corner", "X--------", 0.5, 4, false},
        {"centre after an edge", "-X-------", 0.5, 4, false},
        {"corner 0 of four after the centre", "----X----", 0.0, 0, true},
        {"corner 2 of four after the centre", "----X----", 0.25, 2, true},
        {"corner 6 of four after the centre", "----X----", 0.5, 6, true},
        {"corner 8 of four after the centre", "----X----", 0.99, 8, true},
        {"first of two empty corners", "X---O---X", 0.49, 2, true},
        {"second of two empty corners", "X---O---X", 0.5, 6, true},
        {"first of the two bottom corners", "XOX-O--X-", 0.0, 6, true},
        {"second of the two bottom corners", "XOX-O--X-", 0.5, 8, true},
        {"first empty cell when nothing else applies", "OXO-X-XOX", 0.5, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen =
            eval(label, "__random.queue([" + json(c.drawn).dump() +
                            ", 0.777]); const cell = computerChoice([..." + json(c.board).dump() +
                            "].map((m) => (m === '-' ? '' : m)));"
                            "const next = Math.random(); __random.seed(5);"
                            "return { cell, next };");
        ASSERT_TRUE(chosen) << chosen.error();
        EXPECT_EQ((*chosen)["cell"], c.cell);
        EXPECT_EQ((*chosen)["next"], c.draws ? 0.777 : c.drawn);
    }
}

// In play, the computer answers 400 ms after the human's move, and clicks while it thinks are
// ignored: a corner or edge opening gets the centre, a centre opening a random corner.
TEST_F(TicTacToeTest, RepliesToOpeningsAfter400Milliseconds) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    struct Case {
        int opening;
        double drawn;
        const char* before_reply;
        const char* after_reply;
    };
    const Case cases[] = {
        {0, 0.5, "X--------", "X---O----"},  {2, 0.5, "--X------", "--X-O----"},
        {6, 0.5, "------X--", "----O-X--"},  {8, 0.5, "--------X", "----O---X"},
        {1, 0.5, "-X-------", "-X--O----"},  {4, 0.0, "----X----", "O---X----"},
        {4, 0.25, "----X----", "--O-X----"}, {4, 0.5, "----X----", "----X-O--"},
        {4, 0.99, "----X----", "----X---O"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("opening " + std::to_string(c.opening) + ", drawn " + json(c.drawn).dump());
        const auto seen =
            eval(label,
                 "document.getElementById('newGame').click();"
                 "__random.seed(5); __random.queue([" +
                     json(c.drawn).dump() + "]); __ttt.click(" + std::to_string(c.opening) + R"JS();
            const seen = { thinking: __ttt.shown() };
            for (let cell = 0; cell < 9; cell++) __ttt.click(cell);
            __clock.advance(399);
            seen.at399 = __ttt.shown();
            __clock.advance(1);
            seen.at400 = __ttt.shown();
            return seen;)JS");
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_EQ((*seen)["thinking"]["board"], std::string(c.before_reply));
        EXPECT_EQ((*seen)["thinking"]["status"], "Computer thinking...");
        EXPECT_EQ((*seen)["at399"]["board"], std::string(c.before_reply));
        EXPECT_EQ((*seen)["at399"]["status"], "Computer thinking...");
        EXPECT_EQ((*seen)["at400"]["board"], std::string(c.after_reply));
        EXPECT_EQ((*seen)["at400"]["status"], "Your turn!");
    }
}

// A whole game that the computer wins by taking its line although it could also block one of
// the human's; the winning line is marked, the game takes no more clicks, and a new game keeps
// the counters.
TEST_F(TicTacToeTest, ComputerWinsRatherThanBlocksAndNewGameKeepsTheCounters) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    const auto seen = eval(label, R"JS(
        const play = (cell) => { __ttt.click(cell); __clock.advance(400); };
        play(0);
        __random.queue([0.99]);
        play(8);
        play(2);
        play(3);
        const cells = document.querySelectorAll('#board .cell');
        const seen = { won: __ttt.shown(),
                       marks: [cells[0].textContent, cells[1].textContent],
                       colours: [getComputedStyle(cells[0]).color, getComputedStyle(cells[1]).color],
                       lineBorder: getComputedStyle(cells[7]).borderTopColor };
        play(5);
        seen.afterClick = __ttt.shown().board;
        document.getElementById('newGame').click();
        seen.fresh = __ttt.shown();
        return seen;)JS");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ((*seen)["won"], json({{"board", "XOXXO-OOX"},
                                    {"status", "Computer wins!"},
                                    {"scores", {0, 1, 0}},
                                    {"winCells", {1, 4, 7}}}));
    EXPECT_EQ((*seen)["marks"], json({"✕", "○"}));
    EXPECT_EQ((*seen)["colours"], json({"rgb(232, 86, 63)", "rgb(108, 92, 231)"}));
    EXPECT_EQ((*seen)["lineBorder"], "rgb(34, 197, 94)");
    EXPECT_EQ((*seen)["afterClick"], "XOXXO-OOX");
    EXPECT_EQ((*seen)["fresh"], json({{"board", "---------"},
                                      {"status", "Your turn!"},
                                      {"scores", {0, 1, 0}},
                                      {"winCells", json::array()}}));
}

// How the human's move ends a game. A line made on the last empty cell is a win, not a draw;
// this board cannot arise against the computer's rules, so it is laid by hand.
TEST_F(TicTacToeTest, HumanMoveEndsTheGameWithAWinOrADraw) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    struct Case {
        const char* name;
        const char* board;
        int cell;
        const char* status;
        std::vector<int> scores;
        std::vector<int> win_cells;
    };
    const Case cases[] = {
        {"line on the last empty cell", "OXXXOXOO-", 8, "You win! 🎉", {1, 0, 0}, {2, 5, 8}},
        {"full board without a line", "XOXXOOOX-", 8, "Draw!", {1, 0, 1}, {}},
        {"line on a board with room", "XX-OO----", 2, "You win! 🎉", {2, 0, 1}, {0, 1, 2}},
        {"two lines at once, the first marked", "XOXOXXOO-", 8, "You win! 🎉", {3, 0, 1}, {2, 5, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto seen = eval(label, "__ttt.lay(" + json(c.board).dump() + "); __ttt.click(" +
                                          std::to_string(c.cell) + R"JS();
            const seen = __ttt.shown();
            seen.waiting = __clock.timers().length;
            const board = seen.board;
            for (let cell = 0; cell < 9; cell++) __ttt.click(cell);
            __clock.advance(1000);
            seen.unchanged = __ttt.shown().board === board;
            return seen;)JS");
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_EQ((*seen)["status"], c.status);
        EXPECT_EQ((*seen)["scores"], json(c.scores));
        EXPECT_EQ((*seen)["winCells"], json(c.win_cells));
        EXPECT_EQ((*seen)["waiting"], 0) << "no computer move after the end";
        EXPECT_EQ((*seen)["unchanged"], true) << "clicks after the end are ignored";
    }
}

// "New Game" while the computer thinks cancels its reply, which would otherwise put an O on the
// new board before the human's first move.
TEST_F(TicTacToeTest, NewGameWhileTheComputerThinksCancelsItsReply) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    const auto seen = eval(label, R"JS(
        __ttt.click(0);
        __clock.advance(200);
        document.getElementById('newGame').click();
        __clock.advance(1000);
        const seen = { fresh: __ttt.shown(), waiting: __clock.timers().length };
        __random.queue([0]);
        __ttt.click(4);
        __clock.advance(400);
        seen.reply = __ttt.shown();
        return seen;)JS");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ((*seen)["fresh"], json({{"board", "---------"},
                                      {"status", "Your turn!"},
                                      {"scores", {0, 0, 0}},
                                      {"winCells", json::array()}}));
    EXPECT_EQ((*seen)["waiting"], 0);
    EXPECT_EQ((*seen)["reply"]["board"], "O---X----");
    EXPECT_EQ((*seen)["reply"]["status"], "Your turn!");
}

}  // namespace
}  // namespace quorvex::test
