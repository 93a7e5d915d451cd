// Typing Race in a real tab: the minute starts at the first keystroke, each word is judged whole
// and weighted by its length, the letters are coloured as typed, and after the fortieth word the
// box has no effect until the minute is over.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

// The stats line, the word line's letter classes, the queue, the box and the result panel.
constexpr const char* kShownScript = R"JS(
    const text = id => document.getElementById(id).textContent;
    const input = document.getElementById('typeInput');
    return {
      stats: [text('wordsStat'), text('wpmStat'), text('timeStat'), text('accuracyStat')],
      letters: [...document.querySelectorAll('#wordLine span')].map(s => s.className),
      word: text('wordLine'),
      queue: [...document.querySelectorAll('#queue span')].map(s => s.textContent),
      box: input.value,
      disabled: input.disabled,
      result: document.getElementById('result').style.display === 'none'
          ? null
          : [...document.querySelectorAll('#result h2, #result .line')].map(e => e.textContent),
      counts: [wordIndex, wordsRight, lettersRight, lettersWrong, lettersJudged],
      timers: __clock.timers().map(t => [t.delay, t.repeat]),
    };)JS";

// Index of a word in the bank, as the fraction that Math.random must answer to draw it.
std::string draw_of(int bank_index) {
    // Adding 0.5 aims at the middle of the word's 1/77 share of [0, 1), so std::to_string's
    // rounding to six decimals cannot push the draw into a neighbour's share. For tiger, 19.5 / 77
    // gives "0.253247". The 77 matches the bank size checked in the first test.
    return std::to_string((bank_index + 0.5) / 77);
}

// Bank positions of the words the races are built from. The first test checks that WORD_BANK[0] is
// apple.
constexpr int kTiger = 19;
constexpr int kBanana = 1;
constexpr int kApple = 0;

class TypingRaceTest : public GamePageTest {
  protected:
    // Every test starts on a page opened with seed 5 and a hand-driven clock. The ASSERT stops the
    // test when the page does not open.
    void SetUp() override {
        GamePageTest::SetUp();
        label_ = open_game("games/typing-race.html", GamePageOptions().seed(5).manual_clock());
        ASSERT_FALSE(label_.empty());
    }

    // A failed eval is recorded without stopping the test and yields a null json, so the
    // comparisons that follow fail instead of reading a missing value.
    nlohmann::json run(const std::string& script) {
        const auto answer = eval(label_, script);
        EXPECT_TRUE(answer) << answer.error();
        return answer.value_or(nlohmann::json());
    }

    nlohmann::json shown() { return run(kShownScript); }

    // Restarts with a run whose first words are these bank entries; the rest come from the seed.
    void restart_with(const std::vector<int>& first_words) {
        // The draws are joined with commas, so {kTiger, kBanana} gives "0.253247, 0.019481". They
        // are queued before the click so that the restart uses them for its first words.
        std::string draws;
        for (int index : first_words) {
            draws += (draws.empty() ? "" : ", ") + draw_of(index);
        }
        run("__random.queue([" + draws +
            "]); document.getElementById('restartBtn').click();"
            "return true;");
    }

    // Types `text` one character at a time, each a change of the box as a keystroke makes it.
    void type(const std::string& text) {
        // One input event per character lets the page see every prefix ("t", then "ti" and so on).
        // A space in `text` is where a word is handed in.
        run("const input = document.getElementById('typeInput');"
            "for (const ch of " +
            nlohmann::json(text).dump() +
            ") { input.value += ch; input.dispatchEvent(new Event('input')); }"
            "return true;");
    }

    // Puts `text` into the box in one change, as pasting does.
    void paste(const std::string& text) {
        // A single input event carries the whole value, so the page sees no prefixes. This is how
        // leading spaces and the empty string reach the box at once.
        run("const input = document.getElementById('typeInput'); input.value = " +
            nlohmann::json(text).dump() +
            "; input.dispatchEvent(new Event('input')); return true;");
    }

    // Label of the page opened in SetUp, used by every eval.
    std::string label_;
};

TEST_F(TypingRaceTest, ClockWaitsForTheFirstKeystrokeAndRestartWaitsAgain) {
    // Besides the page's texts, this checks the bank size and end words that draw_of and the
    // constants above rely on. It also checks that ivory appears twice and that a run holds 40
    // words.
    const auto page = run(R"JS(
        const input = document.getElementById('typeInput');
        return { title: document.title, heading: document.querySelector('h1').textContent,
                 bank: WORD_BANK.length, ivory: WORD_BANK.filter(w => w === 'ivory').length,
                 ends: [WORD_BANK[0], WORD_BANK[76]], run: runWords.length,
                 focused: document.activeElement === input, placeholder: input.placeholder,
                 autocomplete: input.autocomplete };)JS");
    EXPECT_EQ(page, nlohmann::json({{"title", "Typing Race"},
                                    {"heading", "⌨ Typing Race"},
                                    {"bank", 77},
                                    {"ivory", 2},
                                    {"ends", {"apple", "waltz"}},
                                    {"run", 40},
                                    {"focused", true},
                                    {"placeholder", "Type here..."},
                                    {"autocomplete", "off"}}));

    // Five seconds with no keystroke start no timer and leave 60s on the clock.
    run("__clock.advance(5000); return true;");
    auto now = shown();
    EXPECT_EQ(now["stats"], nlohmann::json({"0", "0", "60s", "100%"}));
    EXPECT_EQ(now["timers"], nlohmann::json::array());
    EXPECT_EQ(now["queue"].size(), 5U);

    // The first keystroke starts a timer that repeats every 1000 ms.
    type("x");
    EXPECT_EQ(shown()["timers"], nlohmann::json({{1000, true}}));
    type("yz");
    EXPECT_EQ(shown()["timers"], nlohmann::json({{1000, true}}))
        << "one clock however much is typed";

    // The bar follows the seconds and turns red at ten.
    struct Moment {
        int advance_ms;
        const char* time;
        double width;
        const char* colour;
    };
    // The advances add up. After 1 s, 59s is left and the bar is at 59 / 60 = 98.333%. After 48 s
    // more, 11s is left at 18.333%. One more second leaves 10s at 16.667%, the first moment shown
    // in red.
    const Moment moments[] = {
        {1000, "59s", 98.333, "rgb(34, 197, 94)"},
        {48000, "11s", 18.333, "rgb(34, 197, 94)"},
        {1000, "10s", 16.667, "rgb(239, 68, 68)"},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.time);
        const auto bar = run("__clock.advance(" + std::to_string(moment.advance_ms) + R"JS();
            const fill = document.getElementById('timerFill');
            return [document.getElementById('timeStat').textContent, parseFloat(fill.style.width),
                    getComputedStyle(fill).backgroundColor];)JS");
        EXPECT_EQ(bar[0], moment.time);
        EXPECT_NEAR(bar[1].get<double>(), moment.width, 0.01);
        EXPECT_EQ(bar[2], moment.colour);
    }

    // Restart clears the timer, the box and the bar. Three seconds later the clock still shows
    // 60s, because it waits again for a keystroke.
    run("document.getElementById('restartBtn').click(); return true;");
    now = shown();
    EXPECT_EQ(now["stats"], nlohmann::json({"0", "0", "60s", "100%"}));
    EXPECT_EQ(now["timers"], nlohmann::json::array());
    EXPECT_EQ(now["box"], "");
    EXPECT_EQ(run("const fill = document.getElementById('timerFill');"
                  "return [fill.style.width, getComputedStyle(fill).backgroundColor];"),
              nlohmann::json({"100%", "rgb(34, 197, 94)"}));
    run("__clock.advance(3000); return true;");
    EXPECT_EQ(shown()["stats"][2], "60s");
}

TEST_F(TypingRaceTest, EachWordIsJudgedWholeAndWeightedByItsLength) {
    // The run's first six words are tiger, tiger, banana, tiger, apple and tiger, one per attempt.
    restart_with({kTiger, kTiger, kBanana, kTiger, kApple, kTiger});
    struct Attempt {
        const char* what;
        const char* text;
        bool pasted;
        // words right, letters right, letters wrong, letters judged
        std::vector<int> counts;
        const char* accuracy;
    };
    // A wrong word adds its own length to the wrong letters, not the typed length: banan against
    // banana adds 6, for 5 right out of 16 judged, or 31.25% shown as 31%. Accuracy is right over
    // judged, rounded to the nearest percent, so 10 / 21 gives 48%. The lone space still moves on
    // and counts the five letters of apple as wrong.
    const Attempt attempts[] = {
        {"tiger typed right", "tiger ", false, {1, 5, 0, 5}, "100%"},
        {"tigre counts all five letters wrong", "tigre ", false, {1, 5, 5, 10}, "50%"},
        {"one letter short of banana", "banan ", false, {1, 5, 11, 16}, "31%"},
        {"spaces around a right word", "  tiger ", true, {2, 10, 11, 21}, "48%"},
        {"a lone space submits nothing", " ", false, {2, 10, 16, 26}, "38%"},
    };
    int index = 0;
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        // The word after the current one, which must be shown once this attempt is handed in.
        const auto before = run("return runWords.slice(" + std::to_string(index + 1) + ", " +
                                std::to_string(index + 2) + ");");
        attempt.pasted ? paste(attempt.text) : type(attempt.text);
        ++index;
        const auto now = shown();
        EXPECT_EQ(now["counts"], nlohmann::json({index, attempt.counts[0], attempt.counts[1],
                                                 attempt.counts[2], attempt.counts[3]}));
        EXPECT_EQ(now["stats"][0], std::to_string(attempt.counts[0]));
        EXPECT_EQ(now["stats"][3], attempt.accuracy);
        EXPECT_EQ(now["box"], "");
        EXPECT_EQ(now["word"], before[0]) << "the next word comes up";
        // The queue must show the five words after the current one.
        EXPECT_EQ(now["queue"], run("return runWords.slice(" + std::to_string(index + 1) + ", " +
                                    std::to_string(index + 6) + ");"));
    }
}

TEST_F(TypingRaceTest, LettersShowWhatWasTyped) {
    restart_with({kTiger});
    // Before any typing, the first letter is next and the rest are remaining.
    EXPECT_EQ(shown()["letters"],
              nlohmann::json({"next", "remaining", "remaining", "remaining", "remaining"}));
    struct Typed {
        const char* text;
        std::vector<std::string> letters;
    };
    // After the first wrong letter, every later typed letter is wrong too, so xi marks both
    // letters and tigxr marks its r. Letters beyond the word's length add no spans, and a full
    // match leaves no letter marked next.
    const Typed cases[] = {
        {"ti", {"matched", "matched", "next", "remaining", "remaining"}},
        {"tx", {"matched", "wrong", "next", "remaining", "remaining"}},
        {"xi", {"wrong", "wrong", "next", "remaining", "remaining"}},
        {"tigxr", {"matched", "matched", "matched", "wrong", "wrong"}},
        {"tigxrzz", {"matched", "matched", "matched", "wrong", "wrong"}},
        {"tiger", {"matched", "matched", "matched", "matched", "matched"}},
        {"", {"next", "remaining", "remaining", "remaining", "remaining"}},
    };
    for (const auto& typed : cases) {
        SCOPED_TRACE(typed.text);
        // paste() replaces the box's whole value each time, so every case starts from the word's
        // beginning.
        paste(typed.text);
        EXPECT_EQ(shown()["letters"], nlohmann::json(typed.letters));
    }
    // The colours behind the four kinds of letter.
    paste("tx");
    // With tx in the box, the first four spans show one of each kind: matched in green, wrong in
    // red and underlined, next in amber and underlined, and remaining in grey.
    EXPECT_EQ(run(R"JS(
        return [...document.querySelectorAll('#wordLine span')].slice(0, 4).map(s => {
          const style = getComputedStyle(s);
          return [style.color, style.textDecorationLine];
        });)JS"),
              nlohmann::json::array({nlohmann::json::array({"rgb(34, 197, 94)", "none"}),
                                     nlohmann::json::array({"rgb(239, 68, 68)", "underline"}),
                                     nlohmann::json::array({"rgb(245, 158, 11)", "underline"}),
                                     nlohmann::json::array({"rgb(59, 72, 97)", "none"})}));
}

TEST_F(TypingRaceTest, AfterFortyWordsTheBoxDoesNothingUntilTimeIsUp) {
    // The x starts the clock. Clearing it with an empty paste hands in no word, so after 30 s the
    // rate is still 0.
    type("x");
    run("__clock.advance(30000); return true;");
    paste("");
    EXPECT_EQ(shown()["stats"][1], "0") << "no word typed in the first half minute";

    const std::vector<std::string> words = run("return runWords;");
    // Typing takes no time on the hand-driven clock, so all 40 words are handed in at the
    // 30-second mark.
    for (const auto& word : words) {
        type(word + " ");
    }
    auto now = shown();
    EXPECT_EQ(now["counts"][0], 40);
    EXPECT_EQ(now["counts"][1], 40);
    EXPECT_EQ(now["counts"][3], 0);
    // With no letter wrong, the right letters equal the judged ones.
    EXPECT_EQ(now["counts"][2], now["counts"][4]);
    EXPECT_EQ(now["word"], "");
    EXPECT_EQ(now["queue"], nlohmann::json::array());
    EXPECT_EQ(now["stats"][0], "40");

    // 40 words in 31 seconds make 77 words a minute.
    run("__clock.advance(1000); return true;");
    // 40 words over 31 s is 40 * 60 / 31 = 77.4 words a minute, shown as 77.
    EXPECT_EQ(shown()["stats"][1], "77");

    const auto judged = now["counts"];
    // Past the fortieth word nothing typed or pasted is judged, yet the box stays enabled and no
    // result shows.
    type("apple ");
    paste("tiger ");
    now = shown();
    EXPECT_EQ(now["counts"], judged);
    EXPECT_EQ(now["stats"][0], "40");
    EXPECT_EQ(now["result"], nullptr);
    EXPECT_FALSE(now["disabled"]);

    // 28999 ms bring the clock to 59.999 s with no result yet. The last millisecond ends the
    // minute: it disables the box, stops the timer and shows the result, where 40 words over the
    // full minute give 40.
    run("__clock.advance(28999); return true;");
    EXPECT_EQ(shown()["result"], nullptr);
    run("__clock.advance(1); return true;");
    now = shown();
    EXPECT_EQ(now["stats"][2], "0s");
    EXPECT_EQ(now["stats"][1], "40");
    EXPECT_TRUE(now["disabled"]);
    EXPECT_EQ(now["timers"], nlohmann::json::array());
    EXPECT_EQ(now["result"],
              nlohmann::json({"Time's Up!", "Words: 40 · WPM: 40 · Accuracy: 100%"}));
}

TEST_F(TypingRaceTest, ResultCountsRightWordsAndJudgedLetters) {
    struct Race {
        const char* what;
        std::vector<int> first_words;
        const char* typed;
        const char* result;
    };
    // Letters typed but not handed in are not judged, so tig leaves accuracy at 100%. Tiger right
    // and banan wrong judge 5 letters right and 6 wrong, and 5 / 11 gives 45%. Tigre and aple
    // judge all 10 letters wrong, for 0%.
    const Race races[] = {
        {"nothing judged", {kTiger}, "tig", "Words: 0 · WPM: 0 · Accuracy: 100%"},
        {"one right, one wrong",
         {kTiger, kBanana},
         "tiger banan ",
         "Words: 1 · WPM: 1 · Accuracy: 45%"},
        {"two wrong", {kTiger, kApple}, "tigre aple ", "Words: 0 · WPM: 0 · Accuracy: 0%"},
    };
    for (const auto& race : races) {
        SCOPED_TRACE(race.what);
        // Each race restarts first, after the previous race has ended.
        restart_with(race.first_words);
        type(race.typed);
        run("__clock.advance(60000); return true;");
        const auto now = shown();
        EXPECT_EQ(now["result"], nlohmann::json({"Time's Up!", race.result}));
        EXPECT_TRUE(now["disabled"]);
        EXPECT_EQ(now["timers"], nlohmann::json::array());
    }
    // A restart after the end is ready for a new race.
    run("document.getElementById('restartBtn').click(); return true;");
    const auto now = shown();
    EXPECT_EQ(now["result"], nullptr);
    EXPECT_FALSE(now["disabled"]);
    EXPECT_EQ(now["stats"], nlohmann::json({"0", "0", "60s", "100%"}));
}

}  // namespace
}  // namespace quorvex::test
