// The game pages' test fixture itself: the seeded numbers replay, the queue comes first, and the
// hand-driven clock runs timers and frames in time order only when told to.

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

// Adds nothing to GamePageTest; the tests call its open_game directly.
class GameFixtureTest : public GamePageTest {};

TEST_F(GameFixtureTest, SeededNumbersReplayAndQueuedValuesComeFirst) {
    const std::string label = open_game("index.html", GamePageOptions().seed(7));
    ASSERT_FALSE(label.empty());
    // Reseeding with 7 restarts the sequence, so both draws repeat; the queued 0.5 and 0 come
    // before the sequence resumes.
    const auto drawn = eval(label, R"JS(
        const first = [Math.random(), Math.random()];
        __random.seed(7);
        const again = [Math.random(), Math.random()];
        __random.queue([0.5, 0]);
        const queued = [Math.random(), Math.random()];
        return { same: first[0] === again[0] && first[1] === again[1],
                 inRange: first.every(n => n >= 0 && n < 1), queued };)JS");
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(*drawn, nlohmann::json({{"same", true}, {"inRange", true}, {"queued", {0.5, 0}}}));
}

TEST_F(GameFixtureTest, ManualClockRunsTimersInTimeOrderOnlyWhenAdvanced) {
    const std::string label = open_game("index.html", GamePageOptions().manual_clock());
    ASSERT_FALSE(label.empty());
    // Nothing runs before advance, so before is 0. advance(250) runs the interval at 100 and 200
    // and the timeout at 150 in due order; the interval's next due, 300, is past 250. After
    // clearInterval, advance(1000) runs nothing and leaves the clock at 1250, so frame() adds 16
    // and passes 1266.
    const auto order = eval(label, R"JS(
        const seen = [];
        const every = setInterval(() => seen.push('tick@' + __clock.now()), 100);
        setTimeout(() => seen.push('once@' + __clock.now()), 150);
        requestAnimationFrame(t => seen.push('frame@' + t));
        const before = seen.length;
        __clock.advance(250);
        clearInterval(every);
        __clock.advance(1000);
        __clock.frame();
        return { before, seen, waiting: __clock.timers().length };)JS");
    ASSERT_TRUE(order) << order.error();
    EXPECT_EQ(*order, nlohmann::json({{"before", 0},
                                      {"seen", {"tick@100", "once@150", "tick@200", "frame@1266"}},
                                      {"waiting", 0}}));
}

}  // namespace
}  // namespace quorvex::test
