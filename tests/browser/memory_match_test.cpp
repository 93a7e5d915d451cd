// Memory Match in a real tab: the deal, the two-card try with its 800 ms turn-back, the refusal
// of a third card, the perfect game of eight moves and the one-second clock, driven by clicks on
// the cards with seeded random numbers and a hand-driven clock.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

using nlohmann::json;

// Helpers in the page: what the board shows, a click on card i, and the cards of the deal
// grouped by face, so a test can pick a matching pair or two different faces.
constexpr const char* kHelpers = R"JS(
window.__mm = {
  click(index) { document.querySelector('.card[data-index="' + index + '"]').click(); },
  states() {
    return [...document.querySelectorAll('#grid .card')].map((card) =>
        card.classList.contains('matched') ? 'matched' : card.classList.contains('up') ? 'up' : 'down');
  },
  pairsOfFaces() {
    const byFace = new Map();
    cards.forEach((card, index) => byFace.set(card.face, [...(byFace.get(card.face) || []), index]));
    return [...byFace.values()];
  },
  shown() {
    return { moves: document.getElementById('moves').textContent,
             pairs: document.getElementById('pairs').parentElement.textContent,
             time: document.getElementById('time').parentElement.textContent,
             win: document.getElementById('win').textContent,
             winShown: getComputedStyle(document.getElementById('win')).display !== 'none' };
  },
  clocks() { return __clock.timers().filter((timer) => timer.repeat).map((timer) => timer.delay); },
};
)JS";

class MemoryMatchTest : public GamePageTest {
  protected:
    std::string open() {
        return open_game("games/memory-match.html",
                         GamePageOptions().seed(12).manual_clock().prelude(kHelpers));
    }
};

// The deck is each of the eight faces twice, dealt face down after a Fisher–Yates shuffle that
// runs from the last card down and draws exactly fifteen numbers. Drawing 0 every time swaps
// each card with the first, which moves every card one place forward; drawing just under 1 swaps
// each card with itself and leaves the deck as built.
TEST_F(MemoryMatchTest, DealsEachFaceTwiceFaceDownAfterAFisherYatesShuffle) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    const std::vector<std::string> faces = {"🐶", "🐱", "🐸", "🦊", "🐼", "🐨", "🦁", "🐯"};
    std::vector<std::string> as_built = faces;
    as_built.insert(as_built.end(), faces.begin(), faces.end());
    std::vector<std::string> moved_forward(as_built.begin() + 1, as_built.end());
    moved_forward.push_back(as_built.front());
    struct Case {
        const char* name;
        double drawn;
        std::vector<std::string> deck;
    };
    const Case cases[] = {
        {"every draw 0", 0.0, moved_forward},
        {"every draw just under 1", 0.9999, as_built},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dealt = eval(label, "__random.queue(Array(15).fill(" + json(c.drawn).dump() +
                                           ").concat([0.123]));"
                                           "document.getElementById('newGame').click();"
                                           "return { faces: [...document.querySelectorAll("
                                           "'#grid .card-front')].map((f) => f.textContent),"
                                           "states: __mm.states(), nextDraw: Math.random(),"
                                           "backs: [...document.querySelectorAll("
                                           "'#grid .card-back')].map((b) => b.textContent) };");
        ASSERT_TRUE(dealt) << dealt.error();
        EXPECT_EQ((*dealt)["faces"], json(c.deck));
        EXPECT_EQ((*dealt)["states"], json(std::vector<std::string>(16, "down")));
        EXPECT_EQ((*dealt)["backs"], json(std::vector<std::string>(16, "?")));
        EXPECT_EQ((*dealt)["nextDraw"], 0.123) << "the shuffle draws one number per card but one";
    }
}

// Two different faces stay up for 800 ms and lock the board: a third card clicked meanwhile is
// refused, a face-up card clicked again counts nothing, and a matched card takes no clicks.
TEST_F(MemoryMatchTest, RefusesAThirdCardUntilAMismatchTurnsBack) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    const auto result = eval(label, R"JS(
        const pairs = __mm.pairsOfFaces();
        const [a, a2] = pairs[0];
        const [b] = pairs[1];
        const [c, c2] = pairs[2];
        const seen = {};
        __mm.click(a); __mm.click(a);
        seen.sameCardTwice = { states: [__mm.states()[a]], moves: __mm.shown().moves, tried: flipped.length };
        __mm.click(b);
        __mm.click(c);
        seen.thirdCard = { states: [a, b, c].map((i) => __mm.states()[i]), moves: __mm.shown().moves };
        __clock.advance(799);
        seen.at799 = [a, b].map((i) => __mm.states()[i]);
        __clock.advance(1);
        seen.at800 = [a, b, c].map((i) => __mm.states()[i]);
        __mm.click(c); __mm.click(c2);
        seen.matched = { states: [c, c2].map((i) => __mm.states()[i]), shown: __mm.shown(),
                         opacity: getComputedStyle(document.querySelector('.card[data-index="' + c + '"]')).opacity };
        __mm.click(c);
        seen.matchedClickedAgain = { tried: flipped.length, moves: __mm.shown().moves };
        return seen;)JS");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["sameCardTwice"], json({{"states", {"up"}}, {"moves", "0"}, {"tried", 1}}));
    EXPECT_EQ((*result)["thirdCard"], json({{"states", {"up", "up", "down"}}, {"moves", "1"}}));
    EXPECT_EQ((*result)["at799"], json({"up", "up"}));
    EXPECT_EQ((*result)["at800"], json({"down", "down", "down"}));
    EXPECT_EQ((*result)["matched"]["states"], json({"matched", "matched"}));
    EXPECT_EQ((*result)["matched"]["shown"]["moves"], "2");
    EXPECT_EQ((*result)["matched"]["shown"]["pairs"], "1/8");
    EXPECT_EQ((*result)["matched"]["opacity"], "0.5");
    EXPECT_EQ((*result)["matchedClickedAgain"], json({{"tried", 0}, {"moves", "2"}}));
}

// Turning up the eight pairs one after the other wins in eight moves: the win line shows them,
// and the clock, which counted from the deal, stops.
TEST_F(MemoryMatchTest, APerfectGameTakesEightMovesAndStopsTheClock) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    const auto result = eval(label, R"JS(
        const seen = { atDeal: __mm.shown() };
        __clock.advance(2999);
        seen.after2999 = __mm.shown().time;
        const pairs = __mm.pairsOfFaces();
        pairs.slice(0, 7).forEach(([x, y]) => { __mm.click(x); __mm.click(y); });
        seen.beforeLast = __mm.shown();
        __mm.click(pairs[7][0]); __mm.click(pairs[7][1]);
        seen.won = __mm.shown();
        seen.states = [...new Set(__mm.states())];
        __clock.advance(5000);
        seen.later = __mm.shown().time;
        seen.clocks = __mm.clocks();
        return seen;)JS");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(
        (*result)["atDeal"],
        json({{"moves", "0"}, {"pairs", "0/8"}, {"time", "0s"}, {"win", ""}, {"winShown", false}}));
    EXPECT_EQ((*result)["after2999"], "2s");
    EXPECT_EQ((*result)["beforeLast"]["winShown"], false);
    EXPECT_EQ((*result)["beforeLast"]["pairs"], "7/8");
    EXPECT_EQ((*result)["won"], json({{"moves", "8"},
                                      {"pairs", "8/8"},
                                      {"time", "2s"},
                                      {"win", "🎉 You won in 8 moves!"},
                                      {"winShown", true}}));
    EXPECT_EQ((*result)["states"], json({"matched"}));
    EXPECT_EQ((*result)["later"], "2s");
    EXPECT_EQ((*result)["clocks"], json::array());
}

// "New Game" deals afresh with one clock, however often it is pressed, and cancels the turn-back
// of a mismatch still waiting, which would otherwise turn down a card of the new deal.
TEST_F(MemoryMatchTest, NewGameResetsWithOneClockAndCancelsAWaitingTurnBack) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    const auto result = eval(label, R"JS(
        const button = document.getElementById('newGame');
        __clock.advance(4500);
        let pairs = __mm.pairsOfFaces();
        __mm.click(pairs[0][0]); __mm.click(pairs[1][0]);
        __clock.advance(300);
        button.click(); button.click(); button.click();
        const seen = { afterNewGame: __mm.shown(), clocks: __mm.clocks(),
                       waiting: __clock.timers().length, states: [...new Set(__mm.states())] };
        pairs = __mm.pairsOfFaces();
        __mm.click(pairs[0][0]);
        __clock.advance(1000);
        seen.cardStillUp = __mm.states()[pairs[0][0]];
        seen.time = __mm.shown().time;
        return seen;)JS");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(
        (*result)["afterNewGame"],
        json({{"moves", "0"}, {"pairs", "0/8"}, {"time", "0s"}, {"win", ""}, {"winShown", false}}));
    EXPECT_EQ((*result)["clocks"], json({1000}));
    EXPECT_EQ((*result)["waiting"], 1);
    EXPECT_EQ((*result)["states"], json({"down"}));
    EXPECT_EQ((*result)["cardStillUp"], "up");
    EXPECT_EQ((*result)["time"], "1s");
}

}  // namespace
}  // namespace quorvex::test
