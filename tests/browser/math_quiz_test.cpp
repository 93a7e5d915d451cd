// Math Challenge in a real tab: the problems of each operator and their four answer choices, the
// one-second clock with its bar, time up, the 700 ms pause after an answer and the difficulty
// buttons, with seeded random numbers and a hand-driven clock.

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

using nlohmann::json;

// Helpers in the page: the difficulty and start buttons, the choices and what the page shows.
constexpr const char* kHelpers = R"JS(
window.__mq = {
  difficulty(level) { document.querySelector('#difficulty button[data-level="' + level + '"]').click(); },
  start() { document.getElementById('start').click(); },
  choices() { return [...document.querySelectorAll('#choices .choice')]; },
  values() { return __mq.choices().map((choice) => Number(choice.textContent)); },
  click(value) { __mq.choices().find((choice) => Number(choice.textContent) === value).click(); },
  marks() {
    return __mq.choices().map((choice) =>
        choice.classList.contains('right') ? 'right' : choice.classList.contains('wrong') ? 'wrong' : '');
  },
  shown() {
    const bar = document.getElementById('bar');
    return { problem: document.getElementById('problem').textContent,
             feedback: document.getElementById('feedback').textContent,
             correct: document.getElementById('correct').textContent,
             wrong: document.getElementById('wrong').textContent,
             time: document.getElementById('time').parentElement.textContent,
             bar: Math.round(parseFloat(bar.style.width) * 100) / 100,
             barColour: getComputedStyle(bar).backgroundColor,
             choices: __mq.choices().length };
  },
  clocks() { return __clock.timers().map((timer) => [timer.delay, timer.repeat]); },
};
)JS";

constexpr const char* kGreen = "rgb(34, 197, 94)";
constexpr const char* kRed = "rgb(239, 68, 68)";

class MathQuizTest : public GamePageTest {
  protected:
    std::string open() {
        return open_game("games/math-quiz.html",
                         GamePageOptions().seed(9).manual_clock().prelude(kHelpers));
    }
};

// Problems of each operator from chosen draws (the operator first, then the operands), and their
// choices: four distinct values, none negative, the answer among them and the others within five
// of it. A difference of 0 keeps 0 among the choices; a division is always exact.
TEST_F(MathQuizTest, ProblemsAndTheirChoices) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    struct Case {
        const char* name;
        const char* level;
        std::vector<double> draws;
        const char* problem;
        int answer;
    };
    const Case cases[] = {
        {"largest sum", "easy", {0.0, 0.99, 0.99}, "50 + 50 = ?", 100},
        {"smallest sum", "medium", {0.0, 0.0, 0.0}, "1 + 1 = ?", 2},
        // The first draws for the wrong values would give -5, the answer itself, 3, 3 again and
        // -3: two negatives, a copy of the answer and a duplicate, all to be refused.
        {"difference of zero",
         "easy",
         {0.6, 0.0, 0.99, 0.0, 0.46, 0.77, 0.77, 0.2},
         "10 - 10 = ?",
         0},
        {"largest difference", "easy", {0.5, 0.99, 0.0}, "59 - 1 = ?", 58},
        {"product", "medium", {0.7, 0.99, 0.0}, "12 × 1 = ?", 12},
        {"quotient", "hard", {0.8, 0.55, 0.99}, "84 ÷ 7 = ?", 12},
        {"smallest quotient", "hard", {0.99, 0.0, 0.0}, "1 ÷ 1 = ?", 1},
    };
    const auto started = eval(label, "__mq.start(); return true;");
    ASSERT_TRUE(started) << started.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto asked = eval(label, "__mq.difficulty(" + json(c.level).dump() +
                                           "); __random.queue(" + json(c.draws).dump() +
                                           "); nextQuestion();"
                                           "return { problem: __mq.shown().problem, answer,"
                                           "values: __mq.values() };");
        ASSERT_TRUE(asked) << asked.error();
        EXPECT_EQ((*asked)["problem"], c.problem);
        EXPECT_EQ((*asked)["answer"], c.answer);
        const std::vector<int> values = (*asked)["values"].get<std::vector<int>>();
        const std::set<int> distinct(values.begin(), values.end());
        EXPECT_EQ(values.size(), 4u);
        EXPECT_EQ(distinct.size(), 4u) << (*asked)["values"];
        EXPECT_TRUE(distinct.contains(c.answer)) << (*asked)["values"];
        for (int value : values) {
            EXPECT_GE(value, 0) << (*asked)["values"];
            EXPECT_LE(std::abs(value - c.answer), 5) << (*asked)["values"];
        }
    }
}

// Thousands of seeded questions at each difficulty keep every rule: operands in their ranges,
// the answer right for the text, whole quotients from 1 to 12, and four distinct non-negative
// choices around the answer. Every operator of the difficulty turns up.
TEST_F(MathQuizTest, EveryQuestionKeepsTheRules) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    const auto checked = eval(label, R"JS(
        const faults = [];
        const seen = {};
        const inRange = (n, low, high) => Number.isInteger(n) && n >= low && n <= high;
        __mq.start();
        for (const level of ['easy', 'medium', 'hard']) {
          __mq.difficulty(level);
          seen[level] = [];
          for (let i = 0; i < 2000; i++) {
            nextQuestion();
            const text = __mq.shown().problem;
            const [left, op, right, equals, mark] = text.split(' ');
            const a = Number(left), b = Number(right), values = __mq.values();
            if (!seen[level].includes(op)) seen[level].push(op);
            const ok = equals === '=' && mark === '?' && {
              '+': () => inRange(a, 1, 50) && inRange(b, 1, 50) && answer === a + b,
              '-': () => inRange(a, 10, 59) && inRange(b, 1, a) && answer === a - b,
              '×': () => inRange(a, 1, 12) && inRange(b, 1, 12) && answer === a * b,
              '÷': () => inRange(b, 1, 12) && inRange(answer, 1, 12) && a === b * answer,
            }[op]() && values.length === 4 && new Set(values).size === 4 &&
              values.includes(answer) &&
              values.every((v) => Number.isInteger(v) && v >= 0 && Math.abs(v - answer) <= 5);
            if (!ok && faults.length < 5) faults.push(level + ': ' + text + ' ' + JSON.stringify(values));
          }
          seen[level].sort();
        }
        return { faults, seen };)JS",
                              60s);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ((*checked)["faults"], json::array());
    EXPECT_EQ(
        (*checked)["seen"],
        json({{"easy", {"+", "-"}}, {"medium", {"+", "-", "×"}}, {"hard", {"+", "-", "×", "÷"}}}));
}

// The clock, second by second: the bar shrinks with the time left and turns red at 10 seconds;
// at 0 the choices go and the score shows; a restart shows 60 s and a full green bar at once.
TEST_F(MathQuizTest, ClockBarTimeUpAndRestart) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    struct Moment {
        const char* name;
        const char* action;
        const char* time;
        double bar;
        const char* colour;
        int choices;
    };
    const Moment moments[] = {
        {"start", "__mq.start(); __mq.start(); __mq.start()", "60s", 100, kGreen, 4},
        {"one right answer", "__mq.click(answer); __clock.advance(700)", "60s", 100, kGreen, 4},
        {"11 seconds left", "__clock.advance(48300)", "11s", 18.33, kGreen, 4},
        {"10 seconds left", "__clock.advance(1000)", "10s", 16.67, kRed, 4},
        {"1 second left", "__clock.advance(9000)", "1s", 1.67, kRed, 4},
        {"time up", "__clock.advance(1000)", "0s", 0, kRed, 0},
        {"restart", "__clock.advance(5000); __mq.start()", "60s", 100, kGreen, 4},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        const auto shown = eval(label, std::string(moment.action) +
                                           "; return { ...__mq.shown(), clocks: __mq.clocks() };");
        ASSERT_TRUE(shown) << shown.error();
        EXPECT_EQ((*shown)["time"], moment.time);
        EXPECT_EQ((*shown)["bar"], moment.bar);
        EXPECT_EQ((*shown)["barColour"], moment.colour);
        EXPECT_EQ((*shown)["choices"], moment.choices);
        const bool running = moment.choices > 0;
        EXPECT_EQ((*shown)["clocks"], running ? json({{1000, true}}) : json::array())
            << "one clock while playing, none after time up";
        if (std::string(moment.name) == "time up") {
            EXPECT_EQ((*shown)["feedback"], "⏰ Time up! Score: 1");
            EXPECT_EQ((*shown)["problem"], "🎉 1 correct!");
        }
        if (std::string(moment.name) == "restart") {
            EXPECT_EQ((*shown)["feedback"], "");
            EXPECT_EQ((*shown)["correct"], "0");
            EXPECT_EQ((*shown)["wrong"], "0");
        }
    }
}

// An answer marks the choices and stops them taking clicks; the next question follows 700 ms
// later. A wrong answer also marks the right choice. A restart during the pause cancels it.
TEST_F(MathQuizTest, AnswersAreMarkedAndTheNextQuestionFollowsAfter700Milliseconds) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    const auto seen = eval(label, R"JS(
        __mq.start();
        const seen = {};
        const right = answer;
        const wrongValue = __mq.values().find((v) => v !== right);
        __mq.click(right);
        __mq.click(wrongValue);
        seen.right = { shown: __mq.shown(), marks: __mq.marks().filter(Boolean),
                       markedValue: __mq.values()[__mq.marks().indexOf('right')] === right };
        const problem = __mq.shown().problem;
        __clock.advance(699);
        seen.at699 = __mq.shown().feedback;
        __random.queue([0.5, 0.5, 0.5]);
        __clock.advance(1);
        seen.at700 = { feedback: __mq.shown().feedback, problem: __mq.shown().problem,
                       marks: __mq.marks().filter(Boolean) };
        const answerNow = answer;
        __mq.click(__mq.values().find((v) => v !== answerNow));
        seen.wrong = { shown: __mq.shown(), marks: __mq.marks(),
                       rightAt: __mq.values().indexOf(answerNow), answer: answerNow };
        __mq.start();
        const restarted = __mq.shown().problem;
        seen.clocksAfterRestart = __mq.clocks();
        __clock.advance(700);
        seen.restartedKept = __mq.shown().problem === restarted;
        return seen;)JS");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ((*seen)["right"]["shown"]["feedback"], "✅ Correct!");
    EXPECT_EQ((*seen)["right"]["shown"]["correct"], "1");
    EXPECT_EQ((*seen)["right"]["shown"]["wrong"], "0") << "a second click was counted";
    EXPECT_EQ((*seen)["right"]["marks"], json({"right"}));
    EXPECT_EQ((*seen)["right"]["markedValue"], true);
    EXPECT_EQ((*seen)["at699"], "✅ Correct!");
    EXPECT_EQ((*seen)["at700"]["feedback"], "");
    EXPECT_EQ((*seen)["at700"]["problem"], "35 - 18 = ?");
    EXPECT_EQ((*seen)["at700"]["marks"], json::array());
    const json& wrong = (*seen)["wrong"];
    EXPECT_EQ(wrong["shown"]["feedback"],
              "❌ Answer was " + std::to_string(wrong["answer"].get<int>()));
    EXPECT_EQ(wrong["shown"]["wrong"], "1");
    EXPECT_EQ(wrong["shown"]["correct"], "1");
    ASSERT_GE(wrong["rightAt"].get<int>(), 0);
    int wrong_marks = 0;
    for (std::size_t i = 0; i < wrong["marks"].size(); ++i) {
        const std::string mark = wrong["marks"][i];
        if (static_cast<int>(i) == wrong["rightAt"].get<int>()) {
            EXPECT_EQ(mark, "right") << "the right choice is marked too";
        } else if (mark == "wrong") {
            ++wrong_marks;
        } else {
            EXPECT_EQ(mark, "");
        }
    }
    EXPECT_EQ(wrong_marks, 1);
    EXPECT_EQ((*seen)["clocksAfterRestart"], json({{1000, true}}));
    EXPECT_EQ((*seen)["restartedKept"], true);
}

// The difficulty buttons: Easy is active at load; a press moves the mark and changes the
// operators of the questions that follow, but neither starts nor restarts a game.
TEST_F(MathQuizTest, DifficultyChangesTheNextQuestionsOnly) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    const auto seen = eval(label, R"JS(
        const active = () => [...document.querySelectorAll('#difficulty button.active')].map((b) => b.dataset.level);
        const seen = { labels: [...document.querySelectorAll('#difficulty button')].map((b) => b.textContent),
                       atLoad: { active: active(), shown: __mq.shown() } };
        __mq.difficulty('hard');
        seen.idle = { active: active(), shown: __mq.shown(), clocks: __mq.clocks() };
        __mq.start();
        __clock.advance(5000);
        __mq.click(answer);
        const before = __mq.shown();
        __mq.difficulty('medium');
        seen.playing = { active: active(), same: JSON.stringify(__mq.shown()) === JSON.stringify(before) };
        __random.queue([0.99]);
        __clock.advance(700);
        seen.next = __mq.shown().problem.split(' ')[1];
        return seen;)JS");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ((*seen)["labels"], json({"Easy (+ −)", "Medium (+ − ×)", "Hard (+ − × ÷)"}));
    EXPECT_EQ((*seen)["atLoad"]["active"], json({"easy"}));
    EXPECT_EQ((*seen)["atLoad"]["shown"]["problem"], "Press Start to begin!");
    EXPECT_EQ((*seen)["atLoad"]["shown"]["choices"], 0);
    EXPECT_EQ((*seen)["atLoad"]["shown"]["time"], "60s");
    EXPECT_EQ((*seen)["idle"]["active"], json({"hard"}));
    EXPECT_EQ((*seen)["idle"]["shown"], (*seen)["atLoad"]["shown"]);
    EXPECT_EQ((*seen)["idle"]["clocks"], json::array());
    EXPECT_EQ((*seen)["playing"], json({{"active", {"medium"}}, {"same", true}}));
    EXPECT_EQ((*seen)["next"], "×");
}

}  // namespace
}  // namespace quorvex::test
