// The games hub in a real tab window: its catalogue, the chips that filter the list and the
// cards, choosing and launching a game into its sandboxed frame, Fullscreen, Escape, and the
// three links that move the tab through the host.

#include <string>
#include <vector>

#include "page_test.hpp"

namespace quorvex::test {
namespace {

// Address the hub page loads from. SetUp and the link test wait until the tab reports it, and the
// link test compares view_uri against it to show that recorded clicks navigated nothing.
constexpr const char* kHubPage = "app://localhost/games.html";

// What the hub shows, read in one go: the chips, the list, the cards, the info bar, the
// buttons, the area and the frame.
constexpr const char* kHubViewScript = R"JS(
    const byId = id => document.getElementById(id);
    const shown = id => { const e = byId(id); return !!e && !e.hidden && getComputedStyle(e).display !== 'none'; };
    const picker = byId('gamePicker');
    const frame = byId('gameFrame');
    return {
      chips: [...document.querySelectorAll('#catChips .chip')].filter(c => c.classList.contains('active'))
                 .map(c => c.textContent),
      list: [...picker.options].map(o => o.text),
      value: picker.value,
      cards: [...document.querySelectorAll('#cardGrid .card')].map(c => c.dataset.id),
      cardsShown: shown('welcome'),
      info: shown('infoBar') ? [...byId('infoBar').children].map(c => c.textContent) : null,
      play: shown('playBtn'),
      full: shown('fullBtn'),
      area: byId('gameArea').className,
      frame: frame ? frame.getAttribute('src') : null,
      fresh: frame ? !frame.dataset.old : null,
      selected: selectedGame ? selectedGame.id : null,
      category: activeCategory,
    };)JS";

// Each test starts the browser and opens one tab on the games address. After that it drives the
// hub only through scripts evaluated in that tab, so every check reads the page's own globals and
// DOM rather than host state.
class GamesHubTest : public PageTest {
  protected:
    // The order matters: the shell page must be loaded before create_tab is sent to "main". Any
    // ASSERT here ends the test before its body runs.
    void SetUp() override {
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
        // The tab is opened on the internal games address, not the page file. The wait below
        // checks that the host resolves that address to kHubPage.
        auto created = invoke("main", "create_tab", {{"url", "quorvex://games"}});
        ASSERT_TRUE(created.has_value()) << created.error();
        // The "id" of the create_tab answer is the label that every later eval and wait in this
        // fixture passes to name the tab.
        tab_ = (*created)["id"];
        ASSERT_NE(wait_for_page(tab_, kHubPage), nullptr);
    }

    // Runs one script body in the hub tab. A failed eval records a non-fatal failure that names
    // the script and the error.
    nlohmann::json hub(const std::string& body) {
        auto result = eval(tab_, body);
        EXPECT_TRUE(result.has_value()) << body << ": " << result.error();
        // When eval fails this returns null JSON, so the caller's comparison fails visibly instead
        // of reading a missing value.
        return result.value_or(nlohmann::json());
    }

    // Reads a fresh snapshot on each call. The step test compares only the keys that each step
    // fixes.
    nlohmann::json view_state() { return hub(kHubViewScript); }

    // Setting the picker's value from script fires no change event, so the test dispatches one
    // itself. The value is JSON-encoded so that quotes in it become a valid JavaScript string
    // literal. An empty value selects the list's first "Select a game" entry.
    void choose_in_list(const std::string& value) {
        hub("const picker = document.getElementById('gamePicker'); picker.value = " +
            nlohmann::json(value).dump() +
            "; picker.dispatchEvent(new Event('change')); return true;");
    }

    // Focus is dropped first so that no focused control, such as the picker or a button, holds the
    // focus when the Escape key script runs.
    void press_escape() {
        hub("if (document.activeElement) document.activeElement.blur(); return " +
            key_press_script("Escape", false, false) + ";");
    }

    // Waits for the game frame to finish loading and answers its address and title.
    nlohmann::json frame_document() {
        // Polls at most 200 times, 25 ms apart, which is about five seconds. A newly inserted
        // frame can report "complete" for its initial about:blank document, so that state does not
        // end the wait. After a timeout it still reads the frame, and the comparison then fails
        // with whatever loaded. contentDocument is readable only because the frame shares the
        // hub's origin.
        return hub(R"JS(
            const frame = document.getElementById('gameFrame');
            for (let i = 0; i < 200; i++) {
              const doc = frame.contentDocument;
              if (doc && doc.readyState === 'complete' && doc.location.href !== 'about:blank') break;
              await new Promise(resolve => setTimeout(resolve, 25));
            }
            return { href: frame.contentDocument.location.href, title: frame.contentDocument.title };)JS");
    }

    // Label of the hub's tab, set in SetUp.
    std::string tab_;
};

// The catalogue exactly: every user-visible text, the single-code-point icons, the categories,
// ages, NEW flags and files, in this order.
TEST_F(GamesHubTest, CatalogueHoldsTheSixteenGamesInOrder) {
    // Mirror of one catalogue record. The icon is held as a single integer code point because each
    // icon is expected to be exactly one code point.
    struct Game {
        const char* id;
        const char* name;
        int icon;
        const char* category;
        const char* age;
        bool is_new;
        const char* description;
        const char* file;
    };
    // Expected catalogue in page order. Entry i must equal GAMES[i], so reordering either side
    // fails the test.
    const Game games[] = {
        {"memory-match", "Memory Match", 0x1F9E0, "Puzzle", "5+", true,
         "Flip cards and find matching pairs! Train your memory.", "games/memory-match.html"},
        {"sliding-puzzle", "Sliding Puzzle", 0x1F9E9, "Puzzle", "6+", false,
         "Slide tiles to arrange numbers in order.", "games/sliding-puzzle.html"},
        {"color-sort", "Color Sort", 0x1F3A8, "Puzzle", "5+", true,
         "Sort the colored balls into matching tubes.", "games/color-sort.html"},
        {"snake", "Snake", 0x1F40D, "Arcade", "6+", false,
         "Classic snake — eat food, grow longer, don't hit walls!", "games/snake.html"},
        {"brick-breaker", "Brick Breaker", 0x1F9F1, "Arcade", "7+", false,
         "Break all the bricks with your bouncing ball.", "games/brick-breaker.html"},
        {"flappy-bird", "Flappy Jump", 0x1F426, "Arcade", "5+", true,
         "Tap to fly! Avoid the pipes.", "games/flappy-jump.html"},
        {"math-quiz", "Math Challenge", 0x1F522, "Learning", "5+", false,
         "Quick math problems — addition, subtraction, multiplication!", "games/math-quiz.html"},
        {"word-scramble", "Word Scramble", 0x1F4DD, "Learning", "7+", false,
         "Unscramble the letters to find the hidden word.", "games/word-scramble.html"},
        {"typing-race", "Typing Race", 0x2328, "Learning", "8+", true,
         "Type the words as fast as you can! Improve your typing speed.", "games/typing-race.html"},
        {"pixel-art", "Pixel Art", 0x1F3A8, "Creative", "5+", false,
         "Draw pixel art on a grid. Choose colors and create!", "games/pixel-art.html"},
        {"music-maker", "Music Maker", 0x1F3B5, "Creative", "5+", true,
         "Create melodies by clicking on a musical grid.", "games/music-maker.html"},
        {"tic-tac-toe", "Tic Tac Toe", 0x274C, "Strategy", "5+", false,
         "Classic X and O game. Play against the computer!", "games/tic-tac-toe.html"},
        {"whack-a-mole", "Whack-a-Mole", 0x1F528, "Arcade", "5+", true,
         "Whack the moles when they pop up! 30 second challenge.", "games/whack-a-mole.html"},
        {"simon-says", "Simon Says", 0x1F3AF, "Strategy", "6+", true,
         "Watch the color pattern, then repeat it. How far can you go?", "games/simon-says.html"},
        {"twenty-forty-eight", "2048", 0x1F522, "Strategy", "8+", true,
         "Slide and merge numbers to reach 2048! Addictive puzzle.",
         "games/twenty-forty-eight.html"},
        {"maze-runner", "Maze Runner", 0x1F3C3, "Puzzle", "6+", true,
         "Navigate through a randomly generated maze to the exit!", "games/maze-runner.html"},
    };
    // The page spreads each icon into its code points. An icon built from more than one code point
    // therefore yields a longer array and fails the one-element comparison below. "fields" is the
    // record's key list sorted, so any extra or missing property shows up.
    const auto catalogue = hub(R"JS(
        return GAMES.map(g => ({ id: g.id, name: g.name, iconPoints: [...g.icon].map(c => c.codePointAt(0)),
                                 category: g.category, age: g.age, isNew: g.isNew,
                                 description: g.description, file: g.file,
                                 fields: Object.keys(g).sort() }));)JS");
    // ASSERT rather than EXPECT, so the loop below never indexes past the end of the page's array.
    ASSERT_EQ(catalogue.size(), std::size(games));
    // Sorted key names, in the same order that Object.keys(g).sort() produces.
    const nlohmann::json fields = {"age",  "category", "description", "file",
                                   "icon", "id",       "isNew",       "name"};
    for (std::size_t i = 0; i < std::size(games); ++i) {
        const Game& game = games[i];
        // Puts the game's id into every failure message from this iteration.
        SCOPED_TRACE(game.id);
        const auto& record = catalogue[i];
        EXPECT_EQ(record["id"], game.id);
        EXPECT_EQ(record["name"], game.name);
        EXPECT_EQ(record["iconPoints"], nlohmann::json::array({game.icon}));
        EXPECT_EQ(record["category"], game.category);
        EXPECT_EQ(record["age"], game.age);
        EXPECT_EQ(record["isNew"], game.is_new);
        EXPECT_EQ(record["description"], game.description);
        EXPECT_EQ(record["file"], game.file);
        EXPECT_EQ(record["fields"], fields);
    }
    // The expected order is "All" followed by each category in the order it first appears in the
    // catalogue: Puzzle, then Arcade, then Learning, Creative and Strategy.
    EXPECT_EQ(hub("return categories;"),
              nlohmann::json({"All", "Puzzle", "Arcade", "Learning", "Creative", "Strategy"}));
    // The typeof checks make sure the page-level helpers used directly by other tests exist as
    // global functions. Among them are pickGame in the fullscreen test and inv in the link test.
    EXPECT_EQ(
        hub("return [document.title, typeof init, typeof filterCat, typeof populateDropdown, "
            "typeof populateGrid, typeof pickGame, typeof selectGame, typeof launchGame, "
            "typeof goFull, typeof inv];"),
        nlohmann::json({"Play Free Games — QuorvexAI", "function", "function", "function",
                        "function", "function", "function", "function", "function", "function"}));
}

// Clicks every chip in turn. It checks which chip is active and the filtered picker and card grid,
// all in catalogue order.
TEST_F(GamesHubTest, ChipsFilterTheListAndTheCardsInCatalogueOrder) {
    const auto start = view_state();
    EXPECT_EQ(start["category"], "All");
    // Only the All chip's text carries an icon prefix. Its data-cat and activeCategory stay plain
    // "All", which is why each Case keeps the category and the chip text apart.
    EXPECT_EQ(start["chips"], nlohmann::json({"🎮 All"}));
    EXPECT_EQ(
        hub("return [...document.querySelectorAll('#catChips .chip')].map(c => c.textContent);"),
        nlohmann::json({"🎮 All", "Puzzle", "Arcade", "Learning", "Creative", "Strategy"}));

    // category is both the chip's data-cat and the expected activeCategory. chip is the active
    // chip's visible text. ids is the expected card order, which is also the order of the option
    // values.
    struct Case {
        const char* category;
        const char* chip;
        std::vector<std::string> ids;
        std::vector<std::string> entries;  // the list after its first entry
    };
    // Each list entry is the icon, the name and, for new games, a " ★ NEW" suffix. All comes last,
    // so the loop shows that it restores the full list after the filters and leaves the page as it
    // started.
    const Case cases[] = {
        {"Creative",
         "Creative",
         {"pixel-art", "music-maker"},
         {"🎨 Pixel Art", "🎵 Music Maker ★ NEW"}},
        {"Arcade",
         "Arcade",
         {"snake", "brick-breaker", "flappy-bird", "whack-a-mole"},
         {"🐍 Snake", "🧱 Brick Breaker", "🐦 Flappy Jump ★ NEW", "🔨 Whack-a-Mole ★ NEW"}},
        {"Puzzle",
         "Puzzle",
         {"memory-match", "sliding-puzzle", "color-sort", "maze-runner"},
         {"🧠 Memory Match ★ NEW", "🧩 Sliding Puzzle", "🎨 Color Sort ★ NEW",
          "🏃 Maze Runner ★ NEW"}},
        {"Learning",
         "Learning",
         {"math-quiz", "word-scramble", "typing-race"},
         {"🔢 Math Challenge", "📝 Word Scramble", "⌨ Typing Race ★ NEW"}},
        {"Strategy",
         "Strategy",
         {"tic-tac-toe", "simon-says", "twenty-forty-eight"},
         {"❌ Tic Tac Toe", "🎯 Simon Says ★ NEW", "🔢 2048 ★ NEW"}},
        {"All",
         "🎮 All",
         {"memory-match", "sliding-puzzle", "color-sort", "snake", "brick-breaker", "flappy-bird",
          "math-quiz", "word-scramble", "typing-race", "pixel-art", "music-maker", "tic-tac-toe",
          "whack-a-mole", "simon-says", "twenty-forty-eight", "maze-runner"},
         {"🧠 Memory Match ★ NEW", "🧩 Sliding Puzzle", "🎨 Color Sort ★ NEW", "🐍 Snake",
          "🧱 Brick Breaker", "🐦 Flappy Jump ★ NEW", "🔢 Math Challenge", "📝 Word Scramble",
          "⌨ Typing Race ★ NEW", "🎨 Pixel Art", "🎵 Music Maker ★ NEW", "❌ Tic Tac Toe",
          "🔨 Whack-a-Mole ★ NEW", "🎯 Simon Says ★ NEW", "🔢 2048 ★ NEW", "🏃 Maze Runner ★ NEW"}},
    };
    // Every case clicks on the same page, starting from the state the previous case left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        // click_script builds the click for a selector. The appended "return true" gives the eval
        // a value to answer.
        hub(click_script(std::string("#catChips .chip[data-cat=\"") + c.category + "\"]") +
            "; return true;");
        const auto shown = view_state();
        EXPECT_EQ(shown["category"], c.category);
        EXPECT_EQ(shown["chips"], nlohmann::json({c.chip})) << "exactly one chip is active";
        // The first entry counts the games in the filter. Creative gives "— Select a game (2
        // available) —" and All gives 16.
        nlohmann::json list = {"— Select a game (" + std::to_string(c.ids.size()) +
                               " available) —"};
        for (const auto& entry : c.entries) {
            list.push_back(entry);
        }
        EXPECT_EQ(shown["list"], list);
        // After any chip click the picker sits on its first entry, whose value is empty.
        EXPECT_EQ(shown["value"], "");
        EXPECT_EQ(shown["cards"], nlohmann::json(c.ids));
        // Option values skip the first entry. They must be the game ids in the same order as the
        // cards.
        EXPECT_EQ(hub("return [...document.querySelectorAll('#gamePicker option')].slice(1)"
                      ".map(o => o.value);"),
                  nlohmann::json(c.ids));
    }

    // Each card shows its age badge, the NEW badge for new games only, the icon, name and
    // category.
    hub(click_script("#catChips .chip[data-cat=\"Creative\"]") + "; return true;");
    // Each card's children are read as "class:text". A new game has one more child, the "badge
    // new" one after the age badge. That makes five children for Music Maker and four for Pixel
    // Art.
    EXPECT_EQ(hub("return [...document.querySelectorAll('#cardGrid .card')].map(card => "
                  "[...card.children].map(c => c.className + ':' + c.textContent));"),
              nlohmann::json(
                  {{"badge age:5+", "ci:🎨", "cn:Pixel Art", "cc:Creative"},
                   {"badge age:5+", "badge new:NEW", "ci:🎵", "cn:Music Maker", "cc:Creative"}}));
}

// Browsing, Chosen and Playing, walked through by the list, Play, the chips, the cards and
// Escape.
TEST_F(GamesHubTest, ChoosingLaunchingAndClosingWalkThroughTheThreeStates) {
    // Info bar children as texts. For a new game a "NEW" child comes before an empty one, while
    // Snake has only the empty child, so its array is one shorter. 2048 shares its icon code point
    // with Math Challenge, so this bar also proves the choice went by id.
    const nlohmann::json game_2048 = {
        "🔢 2048", "8+", "Strategy",
        "NEW",    "",   "Slide and merge numbers to reach 2048! Addictive puzzle."};
    const nlohmann::json snake = {"🐍 Snake", "6+", "Arcade", "",
                                  "Classic snake — eat food, grow longer, don't hit walls!"};
    // script holds a JavaScript snippet, "CHOOSE:" followed by a value for the picker, "ESCAPE",
    // or an empty string that only reads the view.
    struct Step {
        const char* what;
        std::string script;
        nlohmann::json expected;  // the fields of the view that this step fixes
    };
    // The steps run in order on one page, and each depends on the state the one before it left.
    // The chip step expects an empty picker value while selectedGame and the running frame stay on
    // 2048. The relaunch step marks the old frame with data-old, and "fresh" then shows that Play
    // put a new frame element in its place.
    const Step steps[] = {
        {"page load: Browsing",
         "",
         {{"info", nullptr},
          {"play", false},
          {"full", false},
          {"frame", nullptr},
          {"cardsShown", true},
          {"selected", nullptr},
          {"area", ""}}},
        {"Play without a chosen game does nothing",
         click_script("#playBtn"),
         {{"frame", nullptr}, {"cardsShown", true}, {"full", false}}},
        {"2048 chosen in the list: Chosen, not the other game with its icon",
         "CHOOSE:twenty-forty-eight",
         {{"info", game_2048},
          {"play", true},
          {"full", false},
          {"frame", nullptr},
          {"cardsShown", true},
          {"selected", "twenty-forty-eight"}}},
        {"Play: Playing",
         click_script("#playBtn"),
         {{"info", game_2048},
          {"play", true},
          {"full", true},
          {"frame", "games/twenty-forty-eight.html"},
          {"cardsShown", false},
          {"area", "playing"}}},
        {"a chip while playing keeps the game and the chosen record",
         click_script("#catChips .chip[data-cat=\"Arcade\"]"),
         {{"frame", "games/twenty-forty-eight.html"},
          {"value", ""},
          {"info", game_2048},
          {"play", true},
          {"full", true},
          {"selected", "twenty-forty-eight"},
          {"cards", {"snake", "brick-breaker", "flappy-bird", "whack-a-mole"}},
          {"cardsShown", false}}},
        {"Play then relaunches the game chosen before the chip",
         "document.getElementById('gameFrame').dataset.old = 'yes'; " + click_script("#playBtn"),
         {{"frame", "games/twenty-forty-eight.html"},
          {"fresh", true},
          {"selected", "twenty-forty-eight"},
          {"full", true},
          {"cardsShown", false}}},
        {"the list's first entry while playing hides Play, Fullscreen and the info bar",
         "CHOOSE:",
         {{"frame", "games/twenty-forty-eight.html"},
          {"info", nullptr},
          {"play", false},
          {"full", false},
          {"selected", nullptr},
          {"area", "playing"}}},
        {"Escape closes the game",
         "ESCAPE",
         {{"frame", nullptr},
          {"cardsShown", true},
          {"full", false},
          {"play", false},
          {"info", nullptr},
          {"area", ""}}},
        {"Escape without a game changes nothing",
         "ESCAPE",
         {{"frame", nullptr},
          {"cardsShown", true},
          {"full", false},
          {"play", false},
          {"area", ""}}},
        {"a card chooses and launches",
         click_script("#cardGrid .card[data-id=\"snake\"]"),
         {{"frame", "games/snake.html"},
          {"value", "snake"},
          {"info", snake},
          {"play", true},
          {"full", true},
          {"cardsShown", false},
          {"selected", "snake"},
          {"area", "playing"}}},
        {"choosing another game while playing keeps the running one; Fullscreen waits",
         "CHOOSE:whack-a-mole",
         {{"frame", "games/snake.html"},
          {"selected", "whack-a-mole"},
          {"play", true},
          {"full", false}}},
        {"Escape leaves Playing for Chosen",
         "ESCAPE",
         {{"frame", nullptr},
          {"cardsShown", true},
          {"full", false},
          {"play", true},
          {"selected", "whack-a-mole"},
          {"area", ""}}},
        {"Play launches the chosen game",
         click_script("#playBtn"),
         {{"frame", "games/whack-a-mole.html"}, {"full", true}, {"cardsShown", false}}},
    };
    // Each step's script is sent by its form.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // substr(7) drops the seven characters of "CHOOSE:", so a bare "CHOOSE:" chooses the empty
        // first entry.
        if (step.script.starts_with("CHOOSE:")) {
            choose_in_list(step.script.substr(7));
        } else if (step.script == "ESCAPE") {
            press_escape();
        } else if (!step.script.empty()) {
            hub(step.script + "; return true;");
        }
        const auto shown = view_state();
        // Only the keys this step lists are compared. Each failure names the key.
        for (const auto& [key, value] : step.expected.items()) {
            EXPECT_EQ(shown[key], value) << key;
        }
    }
    // After every launch and relaunch, exactly one iframe is left in the hub.
    EXPECT_EQ(hub("return document.querySelectorAll('iframe').length;"), 1);
}

// Checks the frame's attributes and layout, the game document loaded into it, what replaying does,
// and where a key pressed inside the game goes.
TEST_F(GamesHubTest, LaunchRunsTheGameInAFreshSandboxedFrameWithTheHubsOrigin) {
    choose_in_list("snake");
    hub(click_script("#playBtn") + "; return true;");
    // The sandbox allows scripts and same-origin access, and the checks below depend on that to
    // read contentDocument and contentWindow. "fills" requires the frame's outer size to equal its
    // area's inner size.
    EXPECT_EQ(hub(R"JS(
        const frame = document.getElementById('gameFrame');
        const style = getComputedStyle(frame);
        return { sandbox: frame.getAttribute('sandbox'), allow: frame.getAttribute('allow'),
                 parent: frame.parentElement.id, position: style.position, border: style.borderTopStyle,
                 fills: frame.offsetWidth === frame.parentElement.clientWidth &&
                        frame.offsetHeight === frame.parentElement.clientHeight };)JS"),
              nlohmann::json({{"sandbox", "allow-scripts allow-same-origin"},
                              {"allow", "autoplay"},
                              {"parent", "gameArea"},
                              {"position", "absolute"},
                              {"border", "none"},
                              {"fills", true}}));
    // The frame's relative src resolves against the hub's address to the full game address.
    EXPECT_EQ(frame_document(),
              nlohmann::json({{"href", "app://localhost/games/snake.html"}, {"title", "Snake"}}));
    // The game's own script runs in the frame, with the hub's origin.
    EXPECT_EQ(hub("return document.getElementById('gameFrame').contentWindow.snake.length;"), 3);

    // Play again: the old frame goes and a new one starts the game afresh.
    hub("document.getElementById('gameFrame').dataset.old = 'yes'; "
        "document.getElementById('gameFrame').contentWindow.score = 99; return true;");
    // Play again with the same game chosen. Neither the marker on the old frame element nor the
    // score written into its window may survive.
    hub(click_script("#playBtn") + "; return true;");
    // One iframe with no data-old marker means the element itself was replaced, not only reloaded.
    EXPECT_EQ(hub("return [document.querySelectorAll('iframe').length, "
                  "document.getElementById('gameFrame').dataset.old || null];"),
              nlohmann::json({1, nullptr}));
    EXPECT_EQ(frame_document()["title"], "Snake");
    // 0 is expected, not the 99 written into the old window, so this window belongs to the new
    // document.
    EXPECT_EQ(hub("return document.getElementById('gameFrame').contentWindow.score;"), 0);

    // Escape pressed inside the game goes to the game, not to the hub.
    hub("const doc = document.getElementById('gameFrame').contentDocument; "
        "doc.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); "
        "return true;");
    // After the Escape keydown is dispatched inside the game's document, the hub still shows the
    // same frame.
    EXPECT_EQ(view_state()["frame"], "games/snake.html");
}

// This game's id and its file name differ, so launching must take the address from the record's
// file field.
TEST_F(GamesHubTest, FlappyBirdLoadsTheFlappyJumpPage) {
    hub(click_script("#catChips .chip[data-cat=\"Arcade\"]") + "; return true;");
    hub(click_script("#cardGrid .card[data-id=\"flappy-bird\"]") + "; return true;");
    const auto shown = view_state();
    EXPECT_EQ(shown["selected"], "flappy-bird");
    EXPECT_EQ(shown["frame"], "games/flappy-jump.html");
    // The frame must finish loading the page named by the file field.
    EXPECT_EQ(frame_document(), nlohmann::json({{"href", "app://localhost/games/flappy-jump.html"},
                                                {"title", "Flappy Jump"}}));
}

// Fullscreen asks for the frame through the standard call, or the prefixed one when the
// standard call is missing or fails; without a frame it asks for nothing.
TEST_F(GamesHubTest, FullscreenAsksForTheFrameOnly) {
    // standard tells how the fake requestFullscreen behaves. asked lists, in order, which fake was
    // called, plus "wrong element" when a fake is called on anything but gameFrame.
    struct Case {
        const char* what;
        bool with_frame;
        const char* standard;  // "present", "missing" or "throws"
        nlohmann::json asked;
    };
    // "throws" expects both names: the standard call is tried first and the prefixed one follows
    // the throw. The no-frame case expects an empty array, with no call and no wrong-element
    // entry.
    const Case cases[] = {
        {"standard call", true, "present", {"standard"}},
        {"prefixed call when the standard one is missing", true, "missing", {"webkit"}},
        {"prefixed call when the standard one throws", true, "throws", {"standard", "webkit"}},
        {"no frame", false, "present", nlohmann::json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Escape first closes any frame left by the previous case, so the no-frame case really has
        // none. pickGame('snake') then launches a frame directly.
        press_escape();
        if (c.with_frame) {
            hub("pickGame('snake'); return true;");
        }
        // c.standard is spliced into the script as a quoted string. The fakes are installed on
        // HTMLIFrameElement.prototype as configurable and writable, so the next case can define
        // them again. window.asked is reset each time.
        const std::string fake = std::string(R"JS(
            window.asked = [];
            const kind = ')JS") + c.standard +
                                 R"JS(';
            const proto = HTMLIFrameElement.prototype;
            const fake = name => function () {
              asked.push(name);
              if (name === 'standard' && kind === 'throws') throw new TypeError('refused');
              if (this.id !== 'gameFrame') asked.push('wrong element');
              return Promise.resolve();
            };
            Object.defineProperty(proto, 'requestFullscreen',
                { value: kind === 'missing' ? undefined : fake('standard'), configurable: true, writable: true });
            Object.defineProperty(proto, 'webkitRequestFullscreen',
                { value: fake('webkit'), configurable: true, writable: true });
            return true;)JS";
        hub(fake);
        // The button is hidden without a frame, but a direct click still reaches goFull.
        hub(click_script("#fullBtn") + "; return true;");
        // Compares the calls the fakes recorded with the ones this case expects.
        EXPECT_EQ(hub("return asked;"), c.asked);
    }
}

// The first part swaps window.inv for a recorder, clicks each link with a cancelable event and
// then puts the real helper back. dispatchEvent returns false when preventDefault was called, so
// the negated value is true for a link that was not followed.
TEST_F(GamesHubTest, TheThreeLinksMoveTheTabThroughTheHost) {
    // First with the command helper recorded: each link sends its command and is not followed.
    EXPECT_EQ(hub(R"JS(
        const sent = [];
        const real = window.inv;
        window.inv = (cmd, args) => { sent.push([cmd, args]); return Promise.resolve(null); };
        const prevented = ['backLink', 'termsLink', 'privacyLink'].map(id =>
            !document.getElementById(id).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
        window.inv = real;
        return { sent, prevented,
                 texts: ['backLink', 'termsLink', 'privacyLink'].map(id => document.getElementById(id).textContent) };)JS"),
              nlohmann::json::parse(R"({
                  "sent": [["navigate_tab", {"url": "quorvex://newtab"}],
                           ["navigate_tab", {"url": "quorvex://terms"}],
                           ["navigate_tab", {"url": "quorvex://privacy"}]],
                  "prevented": [true, true, true],
                  "texts": ["← Back to Browser", "Terms", "Privacy"]})"));
    // The tab still shows the hub, so none of the recorded clicks moved it.
    EXPECT_EQ(view_uri(tab_), kHubPage);

    struct Case {
        const char* link;
        const char* address;
        const char* page;
    };
    // For each link: the address the host is sent and the page that address loads.
    const Case cases[] = {
        {"#backLink", "quorvex://newtab", "app://localhost/newtab.html"},
        {"#termsLink", "quorvex://terms", "app://localhost/legal/terms-of-service.html"},
        {"#privacyLink", "quorvex://privacy", "app://localhost/legal/privacy-policy.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // This time the click runs with the real inv, so the host really navigates the tab.
        ASSERT_TRUE(act_later(tab_, click_script(c.link)));
        EXPECT_TRUE(wait_for_tab_url(tab_, c.address));
        EXPECT_NE(wait_for_page(tab_, c.page), nullptr);
        // A single tab record means the link moved the hub's own tab and opened no other.
        EXPECT_EQ(tab_records().size(), 1u) << "the hub's own tab moves";
        // Sends the tab back to the games address and waits for both its URL and the hub page.
        // Only then does the next link get clicked.
        ASSERT_TRUE(invoke("main", "navigate_tab", {{"url", "quorvex://games"}}));
        ASSERT_TRUE(wait_for_tab_url(tab_, "quorvex://games"));
        ASSERT_NE(wait_for_page(tab_, kHubPage), nullptr);
    }
}

}  // namespace
}  // namespace quorvex::test
