// Simon Says in a real tab: the playback timeline (steps 500 ms apart, each lit 400 ms, the
// player's turn 600 ms after the last), the 200 ms light of a click, the 1000 ms pause after a
// correct repeat, faults, Best, and the tones, with a hand-driven clock and the page's audio
// interface replaced by a recorder.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

using nlohmann::json;

// An audio interface that records what the page asks of it instead of sounding, and page helpers
// that read what the board shows.
constexpr const char* kRecorder = R"JS(
window.__audio = { contexts: 0, tones: [] };
window.AudioContext = class {
  constructor() {
    __audio.contexts++;
    this.currentTime = 2;
    this.state = 'running';
    this.destination = { name: 'destination' };
  }
  createOscillator() {
    const tone = { type: null, frequency: null, start: null, stop: null, gain: null, at: __clock.now() };
    __audio.tones.push(tone);
    const frequency = {};
    Object.defineProperty(frequency, 'value', { set(v) { tone.frequency = v; }, get() { return tone.frequency; } });
    return {
      set type(v) { tone.type = v; }, get type() { return tone.type; },
      frequency,
      connect(node) { tone.gain = node.log; node.log.source = true; },
      start(at) { tone.start = at; },
      stop(at) { tone.stop = at; },
    };
  }
  createGain() {
    const log = { events: [], toDestination: false, source: false };
    return {
      log,
      gain: {
        setValueAtTime(v, t) { log.events.push(['set', v, t]); },
        exponentialRampToValueAtTime(v, t) { log.events.push(['ramp', v, t]); },
      },
      connect: (node) => { log.toDestination = node === this.destination; },
    };
  }
};
window.__simon = {
  click(pad) { document.querySelector('.pad[data-pad="' + pad + '"]').click(); },
  lit() { return [...document.querySelectorAll('.pad')].filter((p) => p.classList.contains('lit')).map((p) => Number(p.dataset.pad)); },
  shown() {
    return { message: document.getElementById('message').textContent,
             level: document.getElementById('level').textContent,
             best: document.getElementById('best').textContent,
             lit: __simon.lit(),
             tones: __audio.tones.map((tone) => tone.frequency) };
  },
};
)JS";

// One row of a timeline table: a script to run, then what the board must show right after it on
// the same page. The state carries over from row to row, so every clock advance counts from the
// row before.
struct Moment {
    // Label for SCOPED_TRACE, so a failing check names its row.
    const char* name;
    // Script run before the board is read: clock moves, clicks.
    const char* action;
    // Expected textContent of #message, compared exactly, emoji included.
    const char* message;
    // A string, because it is compared with the textContent of #level.
    const char* level;
    // Pad numbers of the .pad elements that carry the lit class, in document order; an empty
    // vector means the board is dark.
    std::vector<int> lit;
    // Every tone frequency recorded since the recorder was installed or since a script last set
    // __audio.tones.length to 0, not only the tones of this row, so each row repeats the earlier
    // ones.
    std::vector<int> tones;
};

// Fixture for the Simon page: a fixed seed, a clock that moves only through __clock.advance, and
// kRecorder passed as the prelude, so the AudioContext the page builds is the recording class.
class SimonSaysTest : public GamePageTest {
  protected:
    // Returns the tab's label, or an empty string when the page did not open, which every test
    // asserts against first.
    std::string open() {
        return open_game("games/simon-says.html",
                         GamePageOptions().seed(3).manual_clock().prelude(kRecorder));
    }

    // Plays a table of moments in order, each checked against what the board then shows.
    void expect_moments(const std::string& label, const std::vector<Moment>& moments) {
        // Rows share one page and run in order, so a row's times only make sense after the rows
        // before it have run.
        for (const Moment& moment : moments) {
            SCOPED_TRACE(moment.name);
            // The action and the read go in one eval, so nothing moves between them; the action is
            // spliced before "; return", so it must be a plain statement list.
            const auto shown =
                eval(label, std::string(moment.action) + "; return __simon.shown();");
            // A failed eval stops the table here, because later rows depend on this row's state.
            ASSERT_TRUE(shown) << shown.error();
            EXPECT_EQ((*shown)["message"], moment.message);
            EXPECT_EQ((*shown)["level"], moment.level);
            // json of a std::vector<int> is an array, so an empty vector matches the page's [].
            EXPECT_EQ((*shown)["lit"], json(moment.lit));
            EXPECT_EQ((*shown)["tones"], json(moment.tones));
        }
    }
};

// Two levels, moment by moment: the first sequence (red) plays and is repeated, then after
// 1000 ms the second (red, amber) plays. Pads clicked while a sequence plays are ignored, and
// the audio context is made at the first tone, not before.
TEST_F(SimonSaysTest, PlaysEachSequenceOnTimeAndIgnoresClicksMeanwhile) {
    // Each TEST_F gets a fresh fixture and opens its own tab.
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    // Queued values 0.1 and 0.9 give pad 0 (262 Hz) and pad 3 (523 Hz). Traced: 499+1 puts the
    // first step at 500, 399+1 turns it dark at 900, 199+1 gives the turn at 1100. After the
    // correct click, 200 ms darkens the pad and 799+1 starts level 2 at 1000 ms. Its steps come at
    // 500 and 1000, the second is dark by 1599 and the turn comes at 1600. Ignored clicks add
    // neither a light nor a tone.
    expect_moments(
        label,
        {
            {"idle: clicks do nothing", "__simon.click(0)", "Press Start to begin", "0", {}, {}},
            {"start",
             "__random.queue([0.1, 0.9]); document.getElementById('start').click()",
             "Watch...",
             "0",
             {},
             {}},
            {"just before the first step", "__clock.advance(499)", "Watch...", "0", {}, {}},
            {"first step", "__clock.advance(1)", "Watch...", "0", {0}, {262}},
            {"click while watching",
             "__simon.click(1); __simon.click(0)",
             "Watch...",
             "0",
             {0},
             {262}},
            {"still lit at 899 ms", "__clock.advance(399)", "Watch...", "0", {0}, {262}},
            {"dark at 900 ms", "__clock.advance(1)", "Watch...", "0", {}, {262}},
            {"just before the turn", "__clock.advance(199)", "Watch...", "0", {}, {262}},
            {"turn at 1100 ms", "__clock.advance(1)", "Your turn!", "0", {}, {262}},
            {"correct repeat", "__simon.click(0)", "✅ Correct!", "1", {0}, {262, 262}},
            {"click light ends at 200 ms",
             "__clock.advance(200)",
             "✅ Correct!",
             "1",
             {},
             {262, 262}},
            {"clicks after a correct repeat are ignored",
             "__simon.click(2)",
             "✅ Correct!",
             "1",
             {},
             {262, 262}},
            {"just before the next level",
             "__clock.advance(799)",
             "✅ Correct!",
             "1",
             {},
             {262, 262}},
            {"next level after 1000 ms", "__clock.advance(1)", "Watch...", "1", {}, {262, 262}},
            {"second level, first step",
             "__clock.advance(500)",
             "Watch...",
             "1",
             {0},
             {262, 262, 262}},
            {"second level, second step",
             "__clock.advance(500)",
             "Watch...",
             "1",
             {3},
             {262, 262, 262, 523}},
            {"second step lit until 1400 ms",
             "__clock.advance(399)",
             "Watch...",
             "1",
             {3},
             {262, 262, 262, 523}},
            {"dark at 1400 ms, just before the turn",
             "__clock.advance(200)",
             "Watch...",
             "1",
             {},
             {262, 262, 262, 523}},
            {"turn 600 ms after the last step",
             "__clock.advance(1)",
             "Your turn!",
             "1",
             {},
             {262, 262, 262, 523}},
        });
    // Six tones have sounded by now; a count of 1 shows the page reuses one context.
    const auto contexts = eval(label, "return __audio.contexts;");
    ASSERT_TRUE(contexts) << contexts.error();
    EXPECT_EQ(*contexts, 1);
}

// A fault on the very first step ends the game at level 0; a fault after one repeat shows level 1
// and raises Best; every click after a fault is ignored until Start.
TEST_F(SimonSaysTest, AFaultEndsTheGameAndRaisesBest) {
    // The first and second blocks below run on the same tab, so Best carries over from one game to
    // the next.
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    // 0.5 picks pad 2 (392 Hz). The wrong click still lights pad 3 and sounds 523 Hz. After 5000
    // ms the light is off and a click on pad 2 adds no tone. The second game clears the tones and
    // queues pad 1 twice. The advance of 1000+1600 covers the pause and the two-step playback,
    // ending on the turn, with four 330 Hz tones. Advancing 200 ms before the fault clears the
    // light of the correct click.
    expect_moments(label, {
                              {"start on green",
                               "__random.queue([0.5]); document.getElementById('start').click()",
                               "Watch...",
                               "0",
                               {},
                               {}},
                              {"turn", "__clock.advance(1100)", "Your turn!", "0", {}, {392}},
                              {"fault on the first step",
                               "__simon.click(3)",
                               "❌ Wrong! Level: 0",
                               "0",
                               {3},
                               {392, 523}},
                              {"clicks after a fault are ignored",
                               "__clock.advance(5000); __simon.click(2)",
                               "❌ Wrong! Level: 0",
                               "0",
                               {},
                               {392, 523}},
                              {"start again on blue, then blue",
                               "__audio.tones.length = 0; __random.queue([0.3, 0.3]);"
                               "document.getElementById('start').click(); __clock.advance(1100); "
                               "__simon.click(1); __clock.advance(1000 + 1600)",
                               "Your turn!",
                               "1",
                               {},
                               {330, 330, 330, 330}},
                              {"right first step of two",
                               "__simon.click(1)",
                               "Your turn!",
                               "1",
                               {1},
                               {330, 330, 330, 330, 330}},
                              {"fault on the second step",
                               "__clock.advance(200); __simon.click(0)",
                               "❌ Wrong! Level: 1",
                               "1",
                               {0},
                               {330, 330, 330, 330, 330, 262}},
                          });
    // Best reads "1" from the level-1 fault. The new game resets Level to "0" but not Best. With 0
    // queued the sequence is pad 0, and clicking pad 1 faults at level 0. Best stays "1", so a
    // lower result never lowers it.
    const auto best = eval(label, R"JS(
        const seen = [document.getElementById('best').textContent];
        __random.queue([0]);
        document.getElementById('start').click();
        seen.push(document.getElementById('best').textContent, document.getElementById('level').textContent);
        __clock.advance(1100);
        __simon.click(1);
        seen.push(document.getElementById('message').textContent, document.getElementById('best').textContent);
        return seen;)JS");
    ASSERT_TRUE(best) << best.error();
    // The order is: Best before Start, Best and Level after Start, then the message and Best after
    // the fault.
    EXPECT_EQ(*best, json({"1", "1", "0", "❌ Wrong! Level: 0", "1"}));
}

// Start leaves any state for a new one-step sequence: pressed while a sequence plays or during
// the pause after a correct repeat, the older course stops and only the new one runs.
TEST_F(SimonSaysTest, StartDuringPlaybackOrPauseBeginsOneNewSequence) {
    // One tab serves every case, so each case must clear what the case before it left running.
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    // before_restart runs between the first Start and the second.
    struct Case {
        const char* name;
        const char* before_restart;
    };
    // The moments are: the first step lit (700 ms), 1 ms before the turn (1099 ms), and 900 ms
    // into the 1000 ms pause after a correct click on pad 2, which 0.5 picks.
    const Case cases[] = {
        {"while the first step plays", "__clock.advance(700)"},
        {"just before the turn", "__clock.advance(1099)"},
        {"in the pause after a correct repeat",
         "__clock.advance(1100); __simon.click(2); "
         "__clock.advance(900)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first Start picks pad 2; the restart picks pad 3 (523 Hz) and clears the tones
        // first. Reading sequence.length right away checks that a one-step sequence replaced the
        // old one. The turn must come at exactly 1100 ms: a leftover turn timer would show it at 1
        // ms in the second case, and a leftover pause would start level 2 in the third. The
        // recorded tones and the final zero timers show the old course left nothing behind.
        const auto seen = eval(label, std::string(R"JS(
            const start = document.getElementById('start');
            __random.queue([0.5]);
            start.click();
            )JS") + c.before_restart + R"JS(;
            __audio.tones.length = 0;
            __random.queue([0.8]);
            start.click();
            const seen = { length: sequence.length, level: document.getElementById('level').textContent };
            __clock.advance(1099);
            seen.before = document.getElementById('message').textContent;
            __clock.advance(1);
            seen.at = document.getElementById('message').textContent;
            seen.tones = __audio.tones.map((tone) => tone.frequency);
            __clock.advance(3000);
            seen.after = document.getElementById('message').textContent;
            seen.finalLength = sequence.length;
            seen.waiting = __clock.timers().length;
            return seen;)JS");
        ASSERT_TRUE(seen) << seen.error();
        // "tones" holding only 523 shows the old course sounded nothing after the restart.
        EXPECT_EQ(*seen, json({{"length", 1},
                               {"level", "0"},
                               {"before", "Watch..."},
                               {"at", "Your turn!"},
                               {"tones", {523}},
                               {"after", "Your turn!"},
                               {"finalLength", 1},
                               {"waiting", 0}}));
    }
}

// Each pad sounds a sine at its own pitch: gain 0.15 at once, falling exponentially to 0.001 over
// 0.3 s, stopped at 0.3 s, through one audio context made at the first tone.
TEST_F(SimonSaysTest, EachPadSoundsItsToneThroughOneContext) {
    const std::string label = open();
    ASSERT_FALSE(label.empty());
    // Opening the page alone creates no context; one is made only when a tone is first needed.
    const auto before = eval(label, "return __audio.contexts;");
    ASSERT_TRUE(before) << before.error();
    EXPECT_EQ(*before, 0) << "no audio context before the first tone";
    // Frequencies by pad index: 0 red, 1 blue, 2 green, 3 amber, as the other tests' tones agree.
    const int frequencies[] = {262, 330, 392, 523};
    // All four pads share one page, so from the second pad on, a count of 1 shows the context is
    // reused.
    for (int pad = 0; pad < 4; ++pad) {
        SCOPED_TRACE("pad " + std::to_string(pad));
        // Calls the page's lightPad directly, without a click. Times are taken relative to the
        // oscillator's start and rounded to milliseconds. The fake context's currentTime is fixed
        // at 2, so start: 2 shows the tone begins at once. The set at 0 ms and the ramp and stop
        // at 300 ms are each offsets from that start.
        const auto tone = eval(label, "__audio.tones.length = 0; lightPad(" + std::to_string(pad) +
                                          ", 400); const t = __audio.tones[0];"
                                          "return { count: __audio.tones.length, type: t.type,"
                                          "frequency: t.frequency, start: t.start,"
                                          "stop: Math.round((t.stop - t.start) * 1000),"
                                          "gain: t.gain.events.map(([kind, v, at]) =>"
                                          "[kind, v, Math.round((at - t.start) * 1000)]),"
                                          "toDestination: t.gain.toDestination,"
                                          "contexts: __audio.contexts };");
        ASSERT_TRUE(tone) << tone.error();
        EXPECT_EQ(*tone, json({{"count", 1},
                               {"type", "sine"},
                               {"frequency", frequencies[pad]},
                               {"start", 2},
                               {"stop", 300},
                               {"gain", {{"set", 0.15, 0}, {"ramp", 0.001, 300}}},
                               {"toDestination", true},
                               {"contexts", 1}}));
    }
}

}  // namespace
}  // namespace quorvex::test
