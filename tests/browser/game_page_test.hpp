#pragma once

// What the tests of the game pages share: a game page opened in a real tab window with a seeded
// Math.random (and, when asked, a hand-driven clock) in place before the page's own scripts run.
//
// In the page, `__random` controls the random numbers:
//   __random.seed(n)        restarts the seeded sequence;
//   __random.queue([...])   makes the next calls answer these values first, in order.
// and, with `manual_clock`, `__clock` replaces setTimeout, setInterval, requestAnimationFrame,
// Date.now and performance.now, so that nothing runs until the test says so:
//   __clock.advance(ms)     runs every timer that falls due within `ms`, in time order;
//   __clock.frame(n = 1)    runs the animation-frame callbacks n times, 16 ms apart;
//   __clock.timers()        the timers waiting: [{ id, delay, repeat, due }];
//   __clock.frames()        how many animation-frame callbacks are waiting;
//   __clock.now()           the clock's time in milliseconds.

#include <cstdint>
#include <string>
#include <utility>

#include <webkit2/webkit2.h>

#include "page_test.hpp"

namespace quorvex::test {

// Built by chaining, for example GamePageOptions().seed(7).manual_clock(), since GCC 12 warns
// about designated initialisers that leave members out.
struct GamePageOptions {
    std::uint32_t seed_value = 1;
    bool manual_clock_on = false;
    // More script to run before the page's own, after the random numbers and clock are set up:
    // an audio recorder, for example.
    std::string prelude_text;

    GamePageOptions& seed(std::uint32_t value) {
        seed_value = value;
        return *this;
    }
    GamePageOptions& manual_clock() {
        manual_clock_on = true;
        return *this;
    }
    GamePageOptions& prelude(std::string script) {
        prelude_text += std::move(script);
        return *this;
    }
};

// Seeded random numbers (mulberry32), with a queue of fixed values that comes first.
inline constexpr const char* kSeededRandomScript = R"JS(
(() => {
  let state = 0;
  const pending = [];
  const next = () => {
    state = (state + 0x6D2B79F5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  window.__random = {
    seed(n) { state = n >>> 0; pending.length = 0; },
    queue(values) { pending.push(...values); },
  };
  Math.random = () => (pending.length ? pending.shift() : next());
})();
)JS";

// A clock that moves only when the test moves it.
inline constexpr const char* kManualClockScript = R"JS(
(() => {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  const frames = new Map();
  const start = Date.now();
  const add = (callback, delay, repeat, args) => {
    const id = nextId++;
    const wait = Math.max(0, Number(delay) || 0);
    timers.set(id, { callback, delay: wait, repeat, args, due: now + wait });
    return id;
  };
  window.setTimeout = (callback, delay, ...args) => add(callback, delay, false, args);
  window.setInterval = (callback, delay, ...args) => add(callback, delay, true, args);
  window.clearTimeout = window.clearInterval = (id) => { timers.delete(id); };
  window.requestAnimationFrame = (callback) => { const id = nextId++; frames.set(id, callback); return id; };
  window.cancelAnimationFrame = (id) => { frames.delete(id); };
  Date.now = () => start + now;
  performance.now = () => now;
  const call = (callback, args) => (typeof callback === 'function' ? callback(...args) : eval(String(callback)));
  window.__clock = {
    now: () => now,
    timers: () => [...timers].map(([id, t]) => ({ id, delay: t.delay, repeat: t.repeat, due: t.due })),
    frames: () => frames.size,
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let soonest = null;
        for (const [id, t] of timers) {
          if (t.due <= end && (soonest === null || t.due < soonest[1].due)) soonest = [id, t];
        }
        if (soonest === null) break;
        const [id, t] = soonest;
        now = t.due;
        if (t.repeat) t.due = now + Math.max(1, t.delay); else timers.delete(id);
        call(t.callback, t.args);
      }
      now = end;
    },
    frame(count = 1) {
      for (let i = 0; i < count; i++) {
        now += 16;
        const due = [...frames];
        frames.clear();
        for (const [, callback] of due) callback(now);
      }
    },
  };
})();
)JS";

class GamePageTest : public PageTest {
  protected:
    // Opens app://localhost/<path> (a game page such as "games/snake.html") in a new tab window
    // with the seeded random numbers in place, and answers the tab's label; empty on failure.
    std::string open_game(const std::string& path,
                          const GamePageOptions& options = GamePageOptions()) {
        if (!browser_) {
            start();
            // On a busy machine the shell's document can be complete a moment before its bridge
            // answers, so the bridge itself is waited for.
            if (wait_for_page("main", "app://localhost/shell.html") == nullptr ||
                !pump_until([&] { return eval("main", "return !!window.__HOST__;") == true; })) {
                ADD_FAILURE() << "the shell page or its bridge did not come";
                return "";
            }
        }
        const std::string url = "app://localhost/" + path;
        auto created = invoke("main", "create_tab", {{"url", url}});
        if (!created || !created->contains("id")) {
            ADD_FAILURE() << "create_tab " << url << ": "
                          << (created ? created->dump() : created.error());
            return "";
        }
        const std::string label = (*created)["id"].get<std::string>();
        WebKitWebView* tab = wait_for_page(label, url);
        if (tab == nullptr) {
            ADD_FAILURE() << url << " did not load in " << label;
            return "";
        }
        std::string prelude = kSeededRandomScript;
        prelude += "__random.seed(" + std::to_string(options.seed_value) + ");\n";
        if (options.manual_clock_on) {
            prelude += kManualClockScript;
        }
        prelude += options.prelude_text;
        // The script is added to this view's own content manager at document start and the page
        // is loaded again, so that it runs before any script of the page.
        WebKitUserScript* script =
            webkit_user_script_new(prelude.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(tab),
                                               script);
        webkit_user_script_unref(script);
        webkit_web_view_reload(tab);
        pump_until([&] { return webkit_web_view_is_loading(tab); }, 2s);
        if (wait_for_page(label, url) == nullptr ||
            eval(label, "return typeof __random === 'object';") != true) {
            ADD_FAILURE() << url << " did not load again with the test's script in " << label;
            return "";
        }
        return label;
    }
};

}  // namespace quorvex::test
