// The Color Sort page in a real tab: the deal, the moves it refuses, one ball per move, and the
// sorted notice.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

using nlohmann::json;

// Tubes are written in the tests as letters from the bottom up: R red, B blue, G green, A amber,
// P purple. Page helpers, installed once per page:
//  - set(tubes) puts tubes written so in place, with no selection and no moves;
//  - state() answers the tubes in letters, the selection (from the page and from the tubes'
//    looks), the moves shown and whether the sorted line shows;
//  - click(i) clicks tube i.
constexpr const char* kHelpers = R"JS(
    const letters = { R: '#ef4444', B: '#3b82f6', G: '#22c55e', A: '#f59e0b', P: '#6c5ce7' };
    const letterOf = colour => Object.keys(letters).find(k => letters[k] === colour) || '?';
    const tubeElements = () => [...document.querySelectorAll('#tubes .tube')];
    window.__t = {
      set(written) {
        tubes = written.map(t => [...t].map(l => letters[l]));
        selected = null;
        moves = 0;
        draw();
      },
      state() {
        return {
          tubes: tubes.map(t => t.map(letterOf).join('')),
          selected,
          marked: tubeElements().map((e, i) => (e.classList.contains('selected') ? i : -1))
                                .filter(i => i >= 0),
          moves: document.getElementById('moves').textContent,
          sorted: !document.getElementById('sorted').hidden,
        };
      },
      click(i) { tubeElements()[i].click(); },
    };
    return true;)JS";

// Tests open the game page through open_tubes. An empty label means the page or its helpers
// failed, and each test asserts against that.
class ColorSortTest : public GamePageTest {
  protected:
    std::string open_tubes(const GamePageOptions& options = GamePageOptions()) {
        const std::string label = open_game("games/color-sort.html", options);
        // kHelpers ends with `return true`, so any other result means installation failed. Its
        // set() writes the page's own tubes, selected and moves globals and then redraws.
        if (!label.empty() && eval(label, kHelpers) != true) {
            ADD_FAILURE() << "the test helpers did not install";
            return "";
        }
        return label;
    }
};

TEST_F(ColorSortTest, NewGameDealsTheShuffledBallsInRunsOfFourBottomFirst) {
    const std::string label = open_tubes();
    ASSERT_FALSE(label.empty());
    // For each seed, the deal is compared with a replay of the shuffle from the same seed.
    for (int seed : {1, 2, 3, 17, 99}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The deal is compared with a Fisher-Yates shuffle replayed here from the same seed.
        const auto dealt = eval(label, R"JS(
            const seed = )JS" + std::to_string(seed) +
                                           R"JS(;
            // A move made and a tube selected, for the new game to clear.
            __t.set(['RB', '', '', '', '', '', '']);
            __t.click(0);
            __t.click(1);
            __t.click(0);
            __random.seed(seed);
            const balls = COLORS.flatMap(c => [c, c, c, c]);
            for (let i = balls.length - 1; i > 0; i--) {
              const j = Math.floor(Math.random() * (i + 1));
              [balls[i], balls[j]] = [balls[j], balls[i]];
            }
            const expected = [0, 1, 2, 3, 4, 5, 6].map(t => balls.slice(t * 4, t * 4 + 4));
            __random.seed(seed);
            document.getElementById('newGame').click();
            return { same: JSON.stringify(tubes) === JSON.stringify(expected),
                     state: __t.state() };)JS");
        ASSERT_TRUE(dealt) << dealt.error();
        EXPECT_EQ((*dealt)["same"], true);
        const json& state = (*dealt)["state"];
        EXPECT_EQ(state["selected"], nullptr);
        EXPECT_EQ(state["marked"], json::array());
        EXPECT_EQ(state["moves"], "0");
        EXPECT_EQ(state["sorted"], false);
        // Tubes 0 to 4 must hold four balls each, and tubes 5 and 6 none.
        for (int t = 0; t < 7; ++t) {
            EXPECT_EQ(state["tubes"][t].get<std::string>().size(), t < 5 ? 4U : 0U) << "tube " << t;
        }
    }
}

TEST_F(ColorSortTest, PicksMoveOneBallOrOnlyClearTheSelection) {
    const std::string label = open_tubes();
    ASSERT_FALSE(label.empty());
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::vector<int> clicks;
        std::vector<std::string> after;
        json selected;
        int moves;
    };
    // Letters run bottom to top. Tube 2 "BBBB" and tube 4 "AAPP" are full; tube 0's top is B, tube
    // 3's top is R, and tube 6's top is R.
    const std::vector<std::string> start = {"RB", "", "BBBB", "GR", "AAPP", "P", "R"};
    // Refusals clear the selection without counting a move. For example, {0,3} tries to put tube
    // 0's B onto tube 3's R and is refused; {0,2} is refused because tube 2 is full, even though
    // its top matches.
    const std::vector<Case> cases = {
        {"an empty tube first is ignored", start, {1}, start, nullptr, 0},
        {"a tube with balls is selected", start, {3}, start, 3, 0},
        {"the selected tube again clears it", start, {3, 3}, start, nullptr, 0},
        {"onto a full tube", start, {3, 2}, start, nullptr, 0},
        {"onto a full tube whose top matches", start, {0, 2}, start, nullptr, 0},
        {"onto a different top colour", start, {0, 3}, start, nullptr, 0},
        {"after a refusal the next click selects", start, {0, 3, 5}, start, 5, 0},
        {"onto an empty tube",
         start,
         {0, 1},
         {"R", "B", "BBBB", "GR", "AAPP", "P", "R"},
         nullptr,
         1},
        {"onto the same colour",
         start,
         {3, 6},
         {"RB", "", "BBBB", "G", "AAPP", "P", "RR"},
         nullptr,
         1},
        // Two purple balls lie on top, and only one goes.
        {"one ball of several alike",
         start,
         {4, 5},
         {"RB", "", "BBBB", "GR", "AAP", "PP", "R"},
         nullptr,
         1},
        {"two moves in a row",
         start,
         {4, 5, 4, 5},
         {"RB", "", "BBBB", "GR", "AA", "PPP", "R"},
         nullptr,
         2},
        {"from a tube that then runs empty",
         start,
         {6, 3},
         {"RB", "", "BBBB", "GRR", "AAPP", "P", ""},
         nullptr,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the tubes, clears the selection and sets moves to zero, so cases cannot
        // leak into one another.
        std::string script = "__t.set(" + json(c.before).dump() + ");";
        for (int click : c.clicks) {
            script += " __t.click(" + std::to_string(click) + ");";
        }
        const auto state = eval(label, script + " return __t.state();");
        ASSERT_TRUE(state) << state.error();
        // The tube drawn as selected must match the page's selected value; with nothing selected,
        // no tube is marked.
        const json marked = c.selected.is_null() ? json::array() : json::array({c.selected});
        EXPECT_EQ(*state, json({{"tubes", c.after},
                                {"selected", c.selected},
                                {"marked", marked},
                                {"moves", std::to_string(c.moves)},
                                {"sorted", false}}));
    }
}

TEST_F(ColorSortTest, SortedShowsWhenEveryColourFillsATubeOfItsOwnAndStays) {
    const std::string label = open_tubes();
    ASSERT_FALSE(label.empty());
    struct Case {
        const char* name;
        std::vector<std::string> before;
        int from;
        int to;
        bool sorted;
    };
    // In the first case, P from tube 6 onto "PPP" makes "PPPP" and leaves tubes 5 and 6 empty, so
    // the board is sorted. In the last case, G onto "PPG" makes "PPGG", which is full but mixed,
    // so it is not.
    const std::vector<Case> cases = {
        {"the last two tubes end empty",
         {"RRRR", "BBBB", "GGGG", "AAAA", "PPP", "", "P"},
         6,
         4,
         true},
        {"the first and fourth tubes end empty",
         {"P", "RRRR", "BBBB", "", "GGGG", "AAAA", "PPP"},
         0,
         6,
         true},
        {"amber split over two tubes",
         {"RRRR", "BBBB", "GGGG", "PPP", "AA", "AA", "P"},
         6,
         3,
         false},
        // Every tube ends full or empty, but two full tubes mix their colours.
        {"full tubes of mixed colours",
         {"RRRR", "BBBB", "GGPP", "AAAA", "PPG", "G", ""},
         5,
         4,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state =
            eval(label, "document.getElementById('newGame').click(); __t.set(" +
                            json(c.before).dump() + "); __t.click(" + std::to_string(c.from) +
                            "); __t.click(" + std::to_string(c.to) + "); return __t.state();");
        ASSERT_TRUE(state) << state.error();
        // Each case makes exactly one move, so the counter must read "1".
        EXPECT_EQ((*state)["moves"], "1");
        EXPECT_EQ((*state)["sorted"], c.sorted);
    }

    // Once shown, the notice stays through further moves until the next new game.
    const auto kept = eval(label, R"JS(
        __t.set(['RRRR', 'BBBB', 'GGGG', 'AAAA', 'PPP', '', 'P']);
        __t.click(6); __t.click(4);
        const shown = __t.state().sorted;
        __t.click(0); __t.click(5);
        const afterMove = __t.state();
        document.getElementById('newGame').click();
        return { shown, afterMove: [afterMove.tubes, afterMove.sorted],
                 afterNewGame: __t.state().sorted,
                 text: document.getElementById('sorted').textContent };)JS");
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, json({{"shown", true},
                           {"afterMove", {{"RRR", "BBBB", "GGGG", "AAAA", "PPPP", "R", ""}, true}},
                           {"afterNewGame", false},
                           {"text", "🎉 Sorted!"}}));
}

TEST_F(ColorSortTest, PageShowsTheGamesSkeleton) {
    const std::string label = open_tubes();
    ASSERT_FALSE(label.empty());
    // Whitespace in the stats text is collapsed so that layout line breaks do not affect the
    // match.
    const auto page = eval(label, R"JS(
        const text = s => document.querySelector(s).textContent;
        return { title: document.title, heading: text('h1'), line: text('.sub'),
                 stats: text('.stats').replace(/\s+/g, ' ').trim(), button: text('#newGame'),
                 tubes: document.querySelectorAll('#tubes .tube').length,
                 inset: getComputedStyle(document.body).padding };)JS");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(*page,
              json({{"title", "Color Sort"},
                    {"heading", "🎨 Color Sort"},
                    {"line", "Move balls between tubes. Each tube should have one color only!"},
                    {"stats", "Moves: 0"},
                    {"button", "New Game"},
                    {"tubes", 7},
                    {"inset", "20px"}}));
}

}  // namespace
}  // namespace quorvex::test
