// Word Scramble in a real tab: the shuffle never lays out the answer, the guess keeps track of
// which tile each letter came from, and "Check" and "Skip →" score a word once and deal the next
// one after their pauses.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

// What the page shows now: the word, the letters of the slots and tiles, which tiles are used,
// the stats and the two text lines.
constexpr const char* kShownScript = R"JS(
    const texts = selector => [...document.querySelectorAll(selector)].map(e => e.textContent);
    const feedback = document.getElementById('feedback');
    return {
      word: current.word,
      slots: texts('#slots .slot').join('|'),
      tiles: texts('#tiles .tile').join(''),
      used: [...document.querySelectorAll('#tiles .tile')].map(t => t.classList.contains('used')),
      stats: ['score', 'streak', 'skipped'].map(id => Number(document.getElementById(id).textContent)),
      hint: document.getElementById('hint').textContent,
      feedback: feedback.textContent,
      colour: getComputedStyle(feedback).color,
    };)JS";

class WordScrambleTest : public GamePageTest {
  protected:
    void SetUp() override {
        GamePageTest::SetUp();
        label_ = open_game("games/word-scramble.html", GamePageOptions().seed(12).manual_clock());
        ASSERT_FALSE(label_.empty());
    }

    nlohmann::json shown() { return run(kShownScript); }

    nlohmann::json run(const std::string& script) {
        const auto answer = eval(label_, script);
        EXPECT_TRUE(answer) << answer.error();
        return answer.value_or(nlohmann::json());
    }

    // Deals word `index` of the list with the letters shuffled by the queued `draws`.
    nlohmann::json deal(int index, const std::vector<double>& draws) {
        nlohmann::json queued = nlohmann::json::array({(index + 0.5) / 25});
        for (double draw : draws) {
            queued.push_back(draw);
        }
        return run("__random.queue(" + queued.dump() + "); newWord(); " + kShownScript);
    }

    // Clicks the tiles at these positions, in order.
    void pick(const std::vector<int>& tiles) {
        for (int tile : tiles) {
            run("document.querySelectorAll('#tiles .tile')[" + std::to_string(tile) +
                "].click(); return true;");
        }
    }

    std::string label_;
};

TEST_F(WordScrambleTest, PageStartsWithAScrambledWordAndItsList) {
    const auto page = run(R"JS(
        return { title: document.title, heading: document.querySelector('h1').textContent,
                 count: WORDS.length, first: WORDS[0], last: WORDS[24],
                 fiveLetters: WORDS.every(w => /^[A-Z]{5}$/.test(w.word)) };)JS");
    EXPECT_EQ(page["title"], "Word Scramble");
    EXPECT_EQ(page["heading"], "📝 Word Scramble");
    EXPECT_EQ(page["count"], 25);
    EXPECT_EQ(page["first"], nlohmann::json({{"word", "APPLE"}, {"hint", "A red fruit"}}));
    EXPECT_EQ(page["last"], nlohmann::json({{"word", "SMILE"}, {"hint", "Happy face"}}));
    EXPECT_EQ(page["fiveLetters"], true);

    const auto start = shown();
    EXPECT_EQ(start["slots"], "||||");
    EXPECT_EQ(start["used"], nlohmann::json({false, false, false, false, false}));
    EXPECT_EQ(start["stats"], nlohmann::json({0, 0, 0}));
    EXPECT_NE(start["tiles"], start["word"]);
}

TEST_F(WordScrambleTest, ShuffleNeverSpellsTheWord) {
    // Draws near 1 make every Fisher–Yates step swap an index with itself, so the shuffle would
    // leave each word as it is: the page swaps its first two letters instead.
    const std::vector<double> identity = {0.99, 0.99, 0.99, 0.99};
    for (int index = 0; index < 25; ++index) {
        const auto dealt = deal(index, identity);
        const std::string word = dealt["word"];
        SCOPED_TRACE(word);
        EXPECT_EQ(dealt["tiles"], word.substr(1, 1) + word.substr(0, 1) + word.substr(2));
    }

    // Draws of 0 swap each index with index 0, from the last down: APPLE becomes PPLEA.
    EXPECT_EQ(deal(0, {0, 0, 0, 0})["tiles"], "PPLEA");

    // Seeded words: always a rearrangement of the word's own letters, never the word itself.
    const auto seeded = run(R"JS(
        __random.seed(99);
        const faults = [];
        for (let n = 0; n < 2000; n++) {
          newWord();
          const tiles = scrambled.join('');
          const sorted = s => s.split('').sort().join('');
          if (tiles === current.word || sorted(tiles) !== sorted(current.word)) faults.push(tiles);
        }
        return faults;)JS");
    EXPECT_EQ(seeded, nlohmann::json::array());
}

TEST_F(WordScrambleTest, SlotsGiveTheirTilesBackAndLaterLettersMoveLeft) {
    // CLOUD dealt as ULCOD (4↔4, 3↔2, 2↔0, 1↔1): tiles 0..4 hold U, L, C, O, D.
    const auto dealt = deal(2, {0.99, 0.6, 0, 0.99});
    ASSERT_EQ(dealt["word"], "CLOUD");
    ASSERT_EQ(dealt["tiles"], "ULCOD");

    pick({2, 1, 3});
    auto now = shown();
    EXPECT_EQ(now["slots"], "C|L|O||");
    EXPECT_EQ(now["used"], nlohmann::json({false, true, true, true, false}));

    struct Click {
        const char* what;
        std::string script;
        const char* slots;
        std::vector<bool> used;
    };
    const Click clicks[] = {
        {"a used tile does nothing",
         "document.querySelectorAll('#tiles .tile')[2].click();",
         "C|L|O||",
         {false, true, true, true, false}},
        {"an empty slot does nothing",
         "document.querySelectorAll('#slots .slot')[4].click();",
         "C|L|O||",
         {false, true, true, true, false}},
        {"slot 2 frees L and O moves into it",
         "document.querySelectorAll('#slots .slot')[1].click();",
         "C|O|||",
         {false, false, true, true, false}},
        {"the freed tile can be used again",
         "document.querySelectorAll('#tiles .tile')[1].click();",
         "C|O|L||",
         {false, true, true, true, false}},
        {"slot 1 frees C",
         "document.querySelectorAll('#slots .slot')[0].click();",
         "O|L|||",
         {false, true, false, true, false}},
        {"Clear frees every tile",
         "document.getElementById('clearBtn').click();",
         "||||",
         {false, false, false, false, false}},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.what);
        run(click.script + " return true;");
        now = shown();
        EXPECT_EQ(now["slots"], click.slots);
        EXPECT_EQ(now["used"], nlohmann::json(click.used));
    }

    // A tile given back by the first slot goes to the end of the guess.
    pick({0, 1, 2, 3, 4});
    run("document.querySelectorAll('#slots .slot')[0].click(); return true;");
    pick({0});
    EXPECT_EQ(shown()["slots"], "L|C|O|D|U");
}

TEST_F(WordScrambleTest, CheckSkipAndHintFollowTheRules) {
    ASSERT_EQ(deal(2, {0.99, 0.6, 0, 0.99})["tiles"], "ULCOD");
    const std::string check = "document.getElementById('checkBtn').click(); return true;";

    // A solved word first, to give the streak something to lose.
    pick({2, 1, 3, 0, 4});
    run(check);
    auto now = shown();
    EXPECT_EQ(now["feedback"], "✅ Correct! → CLOUD");
    EXPECT_EQ(now["colour"], "rgb(34, 197, 94)");
    EXPECT_EQ(now["stats"], nlohmann::json({1, 1, 0}));
    // Pressing Check again while the solved word waits neither scores it twice nor queues a
    // second word.
    run(check);
    EXPECT_EQ(shown()["stats"], nlohmann::json({1, 1, 0}));
    EXPECT_EQ(run("return __clock.timers().map(t => t.delay);"), nlohmann::json({1000}));
    run("__clock.advance(999); return true;");
    EXPECT_EQ(shown()["word"], "CLOUD");
    run("__random.queue([" + std::to_string(2.5 / 25) +
        ", 0.99, 0.6, 0, 0.99]); __clock.advance(1); return true;");
    now = shown();
    EXPECT_EQ(now["slots"], "||||");
    EXPECT_EQ(now["feedback"], "");

    // Four letters are not a guess: the streak stays.
    pick({2, 1, 3, 0});
    run(check);
    now = shown();
    EXPECT_EQ(now["feedback"], "Fill all letters!");
    EXPECT_EQ(now["stats"], nlohmann::json({1, 1, 0}));

    // A wrong full guess costs the streak and keeps the letters in place.
    run("document.querySelectorAll('#slots .slot')[0].click(); return true;");
    pick({4, 2});
    ASSERT_EQ(shown()["slots"], "L|O|U|D|C");
    run(check);
    now = shown();
    EXPECT_EQ(now["feedback"], "❌ Try again!");
    EXPECT_EQ(now["colour"], "rgb(239, 68, 68)");
    EXPECT_EQ(now["stats"], nlohmann::json({1, 0, 0}));
    EXPECT_EQ(now["slots"], "L|O|U|D|C");

    run("document.getElementById('hintBtn').click(); return true;");
    EXPECT_EQ(shown()["hint"], "💡 Hint: Fluffy in the sky (starts with C)");

    // Skip counts once however often it is pressed, and the next word follows 800 ms later
    // with the hint and feedback lines cleared.
    run("document.getElementById('skipBtn').click();"
        "document.getElementById('skipBtn').click(); return true;");
    now = shown();
    EXPECT_EQ(now["feedback"], "Skipped: CLOUD");
    EXPECT_EQ(now["colour"], "rgb(136, 136, 136)");
    EXPECT_EQ(now["stats"], nlohmann::json({1, 0, 1}));
    EXPECT_EQ(run("return __clock.timers().map(t => t.delay);"), nlohmann::json({800}));
    run("__random.queue([0]); __clock.advance(800); return true;");
    now = shown();
    EXPECT_EQ(now["word"], "APPLE");
    EXPECT_EQ(now["hint"], "");
    EXPECT_EQ(now["feedback"], "");
    EXPECT_EQ(now["stats"], nlohmann::json({1, 0, 1}));
}

}  // namespace
}  // namespace quorvex::test
