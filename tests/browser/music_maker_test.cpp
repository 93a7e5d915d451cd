// Music Maker in a real tab, with the page's audio interface replaced by a recorder: which tones
// start when and how they are shaped, the step length read from the slider at Play, the demos
// cell for cell, and playback that restarts at the first beat.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

// Stands in for the Web Audio API: every oscillator started is kept with the clock time it
// started at, and a summary reports each tone's frequency, wave, length, gain curve and routing.
constexpr const char* kAudioRecorderScript = R"JS(
(() => {
  const audio = { contexts: 0, tones: [] };
  class Param {
    constructor(value) { this.value = value; this.calls = []; }
    setValueAtTime(value, time) { this.value = value; this.calls.push(['set', value, time]); return this; }
    exponentialRampToValueAtTime(value, time) { this.calls.push(['exp', value, time]); return this; }
    linearRampToValueAtTime(value, time) { this.calls.push(['linear', value, time]); return this; }
  }
  class Node {
    constructor(context) { this.context = context; this.outputs = []; }
    connect(node) { this.outputs.push(node); return node; }
    disconnect() { this.outputs = []; }
  }
  class Oscillator extends Node {
    constructor(context) { super(context); this.type = 'sine'; this.frequency = new Param(440); }
    start(when = 0) { this.started = when; audio.tones.push({ at: performance.now(), oscillator: this }); }
    stop(when = 0) { this.stopped = when; }
  }
  class Gain extends Node {
    constructor(context) { super(context); this.gain = new Param(1); }
  }
  class RecordingAudioContext {
    constructor() { audio.contexts++; this.state = 'running'; this.destination = new Node(this); }
    get currentTime() { return performance.now() / 1000; }
    createOscillator() { return new Oscillator(this); }
    createGain() { return new Gain(this); }
    resume() { return Promise.resolve(); }
  }
  const round = n => Math.round(n * 1000) / 1000;
  audio.summary = () => audio.tones.map(({ at, oscillator }) => {
    const gain = oscillator.outputs[0];
    const start = oscillator.started;
    return {
      at, frequency: oscillator.frequency.value, type: oscillator.type,
      length: round(oscillator.stopped - start),
      gain: gain && gain.gain ? gain.gain.calls.map(([kind, value, time]) => [kind, value, round(time - start)]) : [],
      routed: oscillator.outputs.length === 1 && !!gain.gain && gain.outputs.length === 1 &&
              gain.outputs[0] === oscillator.context.destination,
    };
  });
  // The frequencies that started at clock time `at`, lowest first.
  audio.at = at => audio.tones.filter(t => t.at === at).map(t => t.oscillator.frequency.value).sort((a, b) => a - b);
  window.__audio = audio;
  window.AudioContext = RecordingAudioContext;
  window.webkitAudioContext = RecordingAudioContext;
})();
)JS";

// The play button, the glowing cells as [row, column], the marked beat and the step timers.
constexpr const char* kPlayheadScript = R"JS(
    const button = document.getElementById('playBtn');
    const beat = document.querySelector('#beats .current');
    return {
      button: [button.textContent, getComputedStyle(button).backgroundColor],
      glow: [...document.querySelectorAll('.cell.glow')].map(c => [Number(c.dataset.row), Number(c.dataset.col)]),
      beat: beat ? beat.textContent : null,
      timers: __clock.timers().map(t => [t.delay, t.repeat]),
    };)JS";

// Compared with getComputedStyle's rgb() text, so the spacing must match exactly: the Play
// button's background while stopped.
constexpr const char* kGreen = "rgb(34, 197, 94)";
// The Play button's background while playing.
constexpr const char* kRed = "rgb(239, 68, 68)";

// The cells of column `column`, all glowing.
nlohmann::json column_glow(int column) {
    // Rows 0 to 7 in order, because playhead() lists glowing cells in document order and the
    // expected list must match it item for item.
    nlohmann::json cells = nlohmann::json::array();
    for (int row = 0; row < 8; ++row) {
        cells.push_back({row, column});
    }
    return cells;
}

// Every test starts with a page already open in SetUp; label_ names that tab, and run() evaluates
// scripts there.
class MusicMakerTest : public GamePageTest {
  protected:
    // A fatal failure here ends SetUp, and gtest then skips the test body, so tests never run
    // against an empty label.
    void SetUp() override {
        GamePageTest::SetUp();
        label_ = open_page();
        ASSERT_FALSE(label_.empty());
    }

    // Seed 4 fixes the page's random numbers, the manual clock moves only on __clock.advance, and
    // the recorder prelude replaces AudioContext before the page's script runs; each call opens a
    // further tab with its own label.
    std::string open_page() {
        return open_game("games/music-maker.html",
                         GamePageOptions().seed(4).manual_clock().prelude(kAudioRecorderScript));
    }

    nlohmann::json run(const std::string& script) { return run_in(label_, script); }

    // A failed eval is recorded without stopping the test and answers null JSON, so the caller's
    // comparison fails instead of reading a missing value.
    nlohmann::json run_in(const std::string& label, const std::string& script) {
        const auto answer = eval(label, script);
        EXPECT_TRUE(answer) << answer.error();
        return answer.value_or(nlohmann::json());
    }

    nlohmann::json playhead() { return run(kPlayheadScript); }

    // The script's result is ignored; 'return true' only gives eval a value to answer.
    void click(const std::string& selector) { run(click_script(selector) + "; return true;"); }

    void click_cell(int row, int column) {
        click(".cell[data-row=\"" + std::to_string(row) + "\"][data-col=\"" +
              std::to_string(column) + "\"]");
    }

    // Setting value from a script fires no event, so the input event is sent by hand to make the
    // page react as it would to a drag.
    void set_speed(int bpm) {
        run("const speed = document.getElementById('speed'); speed.value = " + std::to_string(bpm) +
            "; speed.dispatchEvent(new Event('input')); return true;");
    }

    void advance(int ms) { run("__clock.advance(" + std::to_string(ms) + "); return true;"); }

    // The cells switched on, as [row, column], row by row.
    nlohmann::json cells_on() {
        // The page's grid array and the cells marked with the on class must agree; when they
        // differ, an object holding both is returned instead of a list, so callers can tell and
        // the failure message shows both.
        return run(R"JS(
            const on = [];
            grid.forEach((cells, row) => cells.forEach((isOn, col) => { if (isOn) on.push([row, col]); }));
            const shown = [...document.querySelectorAll('.cell.on')].map(c => [Number(c.dataset.row), Number(c.dataset.col)]);
            return JSON.stringify(on) === JSON.stringify(shown) ? on : { grid: on, shown };)JS");
    }

    std::string label_;
};

TEST_F(MusicMakerTest, CellsSoundOnlyWhenSwitchedOnAndTheContextIsMadeOnFirstUse) {
    // contexts is read before any click, so a context made at load would show here as 1.
    const auto page = run(R"JS(
        return { title: document.title, heading: document.querySelector('h1').textContent,
                 labels: [...document.querySelectorAll('.label')].map(l => l.textContent),
                 cells: document.querySelectorAll('.cell').length,
                 beats: [...document.querySelectorAll('#beats [data-col]')].map(b => b.textContent).join(' '),
                 speed: [document.getElementById('speed').min, document.getElementById('speed').max,
                         document.getElementById('speed').value, document.getElementById('speedValue').textContent],
                 contexts: __audio.contexts };)JS");
    // The slider's min, max and value come back as strings because they are read from DOM
    // properties.
    EXPECT_EQ(page, nlohmann::json({{"title", "Music Maker"},
                                    {"heading", "🎵 Music Maker"},
                                    {"labels", {"Do", "Si", "La", "Sol", "Fa", "Mi", "Re", "Do"}},
                                    {"cells", 128},
                                    {"beats", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"},
                                    {"speed", {"80", "300", "160", "160"}},
                                    {"contexts", 0}}));

    struct Click {
        const char* what;
        int row;
        int column;
        bool on;
        const char* colour;
        std::vector<double> sounded;  // frequencies of the tones the click starts
    };
    // Each switch-on sounds its row's note once, and each switch-off sounds nothing; the colour
    // changes with the row when on and returns to the same background when off.
    const Click clicks[] = {
        {"La switched on", 2, 3, true, "rgb(245, 158, 11)", {440.0}},
        {"La switched off again", 2, 3, false, "rgb(26, 18, 48)", {}},
        {"high Do on", 0, 0, true, "rgb(239, 68, 68)", {523.25}},
        {"low Do on", 7, 15, true, "rgb(139, 92, 246)", {261.63}},
        {"low Do off", 7, 15, false, "rgb(26, 18, 48)", {}},
    };
    // The summary covers every tone since the page opened, so this counts the entries already
    // checked and indexes the new ones after them.
    std::size_t tones = 0;
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.what);
        click_cell(click.row, click.column);
        const auto cell = run("const cell = cellElement(" + std::to_string(click.row) + ", " +
                              std::to_string(click.column) + "); return [grid[" +
                              std::to_string(click.row) + "][" + std::to_string(click.column) +
                              "], getComputedStyle(cell).backgroundColor];");
        EXPECT_EQ(cell, nlohmann::json({click.on, click.colour}));
        const auto summary = run("return __audio.summary();");
        // Stops before indexing past the end of the summary when a click sounded fewer tones than
        // expected.
        ASSERT_EQ(summary.size(), tones + click.sounded.size());
        for (double frequency : click.sounded) {
            // The clock is never advanced in this test, so every tone is stamped at 0; a click
            // tone lasts 0.1 s, starting at gain 0.15 and falling exponentially to 0.001 at its
            // end.
            EXPECT_EQ(summary[tones],
                      nlohmann::json({{"at", 0},
                                      {"frequency", frequency},
                                      {"type", "sine"},
                                      {"length", 0.1},
                                      {"gain", {{"set", 0.15, 0}, {"exp", 0.001, 0.1}}},
                                      {"routed", true}}));
            ++tones;
        }
    }
    EXPECT_EQ(run("return __audio.contexts;"), 1) << "one context, made at the first tone";

    // On a fresh page, Play makes the context even when no cell is on.
    const std::string fresh = open_page();
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(run_in(fresh, "return __audio.contexts;"), 0);
    // Play with every cell off, run for 2000 ms: the context is made, yet no tone is recorded.
    run_in(fresh, click_script("#playBtn") + "; __clock.advance(2000); return true;");
    EXPECT_EQ(run_in(fresh, "return [__audio.contexts, __audio.tones.length];"),
              nlohmann::json({1, 0}));
}

TEST_F(MusicMakerTest, StepLengthComesFromTheSliderAtPlay) {
    struct Tempo {
        int bpm;
        int step_ms;
    };
    // Each pair keeps step = 60000 / bpm: 60000 / 300 = 200, 60000 / 80 = 750, 60000 / 160 = 375
    // and 60000 / 120 = 500.
    const Tempo tempos[] = {{300, 200}, {80, 750}, {160, 375}, {120, 500}};
    for (const auto& tempo : tempos) {
        SCOPED_TRACE(tempo.bpm);
        set_speed(tempo.bpm);
        EXPECT_EQ(run("return document.getElementById('speedValue').textContent;"),
                  std::to_string(tempo.bpm));
        click("#playBtn");
        auto now = playhead();
        EXPECT_EQ(now["button"], nlohmann::json({"⏹ Stop", kRed}));
        // One repeating timer only; a second one would make the playhead move twice per step.
        EXPECT_EQ(now["timers"], nlohmann::json({{tempo.step_ms, true}}));
        EXPECT_EQ(now["beat"], "1");

        // The slider moved during playback shows its value but waits for the next Play.
        set_speed(tempo.bpm == 300 ? 80 : 300);
        EXPECT_EQ(playhead()["timers"], nlohmann::json({{tempo.step_ms, true}}));
        // One millisecond short of a step leaves beat 1; the last millisecond moves it to 2, and
        // two more steps reach 4.
        advance(tempo.step_ms - 1);
        EXPECT_EQ(playhead()["beat"], "1");
        advance(1);
        EXPECT_EQ(playhead()["beat"], "2");
        advance(tempo.step_ms * 2);
        EXPECT_EQ(playhead()["beat"], "4");

        // Stop clears the timer, the glow and the beat mark together.
        click("#playBtn");
        now = playhead();
        EXPECT_EQ(now["button"], nlohmann::json({"▶ Play", kGreen}));
        EXPECT_EQ(now["timers"], nlohmann::json::array());
        EXPECT_EQ(now["glow"], nlohmann::json::array());
        EXPECT_EQ(now["beat"], nullptr);
    }
}

TEST_F(MusicMakerTest, DemosSetTheirCellsAndDemoTwoOpensWithAChord) {
    click("#demo1Btn");
    EXPECT_EQ(cells_on(), nlohmann::json({{2, 5},
                                          {2, 13},
                                          {3, 4},
                                          {3, 12},
                                          {4, 3},
                                          {4, 7},
                                          {4, 11},
                                          {4, 15},
                                          {5, 2},
                                          {5, 6},
                                          {5, 10},
                                          {5, 14},
                                          {6, 1},
                                          {6, 9},
                                          {7, 0},
                                          {7, 8}}));
    click("#demo2Btn");
    EXPECT_EQ(cells_on(), nlohmann::json({{1, 1},
                                          {1, 5},
                                          {1, 9},
                                          {1, 13},
                                          {3, 0},
                                          {3, 4},
                                          {3, 8},
                                          {3, 12},
                                          {5, 2},
                                          {5, 6},
                                          {5, 10},
                                          {5, 14},
                                          {7, 0},
                                          {7, 4},
                                          {7, 8},
                                          {7, 12}}))
        << "Demo 2 replaces Demo 1 whole";

    // At 160 BPM each column lasts 375 ms; every column glows, and the on cells sound together
    // for 0.15 s. After sixteen steps the loop starts again with the chord.
    click("#playBtn");
    // Steps 0 to 16: step 16 comes back to column 0 and checks that the loop wraps around with the
    // chord.
    for (int step = 0; step <= 16; ++step) {
        const int column = step % 16;
        SCOPED_TRACE("column " + std::to_string(column) + " of step " + std::to_string(step));
        // The test expects step n's tones at clock time n × 375; step 3, for example, at 1125.
        const int at = step * 375;
        if (step > 0) {
            advance(375);
        }
        std::vector<double> expected;
        // Demo 2 repeats every four columns: rows 3 and 7 at columns 0, 4, 8 and 12, row 1 at 1,
        // 5, 9 and 13, row 5 at 2, 6, 10 and 14, and nothing at columns 3, 7, 11 and 15;
        // __audio.at sorts frequencies, so the lists go from low to high.
        switch (column % 4) {
            case 0:
                expected = {261.63, 392.0};
                break;
            case 1:
                expected = {493.88};
                break;
            case 2:
                expected = {329.63};
                break;
            default:
                break;
        }
        EXPECT_EQ(run("return __audio.at(" + std::to_string(at) + ");"), nlohmann::json(expected));
        const auto now = playhead();
        EXPECT_EQ(now["glow"], column_glow(column));
        EXPECT_EQ(now["beat"], std::to_string(column + 1));
    }
    // One distinct length overall: no 0.1 s click tone was recorded, so the demo buttons sound
    // nothing, and every step tone lasts 0.15 s.
    const auto lengths = run("return [...new Set(__audio.summary().map(t => t.length))];");
    EXPECT_EQ(lengths, nlohmann::json({0.15}));
}

TEST_F(MusicMakerTest, StopAndPlayAgainRestartsAtBeatOne) {
    click("#demo1Btn");
    click("#playBtn");
    // Five steps of 375 ms reach column 5 at 1875 ms, where demo 1's only on cell is row 2, at 440
    // Hz.
    advance(375 * 5);
    EXPECT_EQ(playhead()["beat"], "6");
    EXPECT_EQ(run("return __audio.at(1875);"), nlohmann::json({440.0}));

    click("#playBtn");
    auto now = playhead();
    EXPECT_EQ(now["glow"], nlohmann::json::array());
    EXPECT_EQ(now["beat"], nullptr);
    advance(5000);
    // Demo 1 has one cell on in each of columns 0 to 5, so the six steps played give six tones,
    // and none follow during the 5000 ms after Stop.
    EXPECT_EQ(run("return __audio.tones.length;"), 6) << "nothing sounds after Stop";

    click("#playBtn");
    now = playhead();
    EXPECT_EQ(now["beat"], "1");
    EXPECT_EQ(now["glow"], column_glow(0));
    // Play sounds column 0 at once, at the current clock time, without waiting a step; demo 1's
    // column 0 is row 7 alone.
    EXPECT_EQ(run("return __audio.at(__clock.now());"), nlohmann::json({261.63}));
    EXPECT_EQ(now["timers"], nlohmann::json({{375, true}}));

    // Clear, Random and the demos change the pattern during playback without stopping it; the
    // glow and beat mark come back with the next step.
    struct Change {
        const char* button;
        std::string queued;
        // The first cells switched on, row by row; none means the grid is empty.
        std::vector<std::vector<int>> first_cells;
    };
    // Random's expected first cells mean a cell is on when its draw is below 0.15: 0.1499 turns on
    // (0,0), 0.15 and 0.9 leave (0,1) and (0,2) off, and 0.01 turns on (0,3).
    const Change changes[] = {
        {"#clearBtn", "", {}},
        {"#randomBtn", "[0.1499, 0.15, 0.9, 0.01]", {{0, 0}, {0, 3}}},
        {"#demo2Btn", "", {{1, 1}, {1, 5}}},
    };
    // Playback restarted at column 0, and each change below is followed by one step, so the next
    // glow is at column 1, then 2, then 3.
    int column = 1;
    for (const auto& change : changes) {
        SCOPED_TRACE(change.button);
        if (!change.queued.empty()) {
            run("__random.queue(" + change.queued + "); return true;");
        }
        click(change.button);
        now = playhead();
        EXPECT_EQ(now["button"], nlohmann::json({"⏹ Stop", kRed}));
        EXPECT_EQ(now["timers"], nlohmann::json({{375, true}}));
        // A change of pattern clears the glow and the beat mark, but keeps the timer, until the
        // next step draws them again.
        EXPECT_EQ(now["glow"], nlohmann::json::array());
        EXPECT_EQ(now["beat"], nullptr);
        const auto on = cells_on();
        ASSERT_TRUE(on.is_array()) << on.dump();
        if (change.first_cells.empty()) {
            EXPECT_EQ(on, nlohmann::json::array());
        }
        nlohmann::json first = nlohmann::json::array();
        // Only the first cells are compared, because Random's later cells come from the seeded
        // draws after the queue runs out.
        for (std::size_t i = 0; i < change.first_cells.size() && i < on.size(); ++i) {
            first.push_back(on[i]);
        }
        EXPECT_EQ(first, nlohmann::json(change.first_cells));
        advance(375);
        now = playhead();
        EXPECT_EQ(now["glow"], column_glow(column));
        EXPECT_EQ(now["beat"], std::to_string(column + 1));
        ++column;
    }
}

}  // namespace
}  // namespace quorvex::test
