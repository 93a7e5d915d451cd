// Pixel Art in a real tab: a stroke paints only while the button that pressed on a cell is held,
// and the palette, eraser and whole-canvas tools change the colours they should.

#include <string>
#include <vector>

#include "game_page_test.hpp"

namespace quorvex::test {
namespace {

// The canvas as painted, as a map from cell index to colour for the cells that are not blank,
// and whether every cell on screen is given the colour the canvas holds for it. The cells' own
// style is compared, since the computed one is still on its way while a colour change eases in.
constexpr const char* kCanvasScript = R"JS(
    const probe = document.createElement('div');
    const styled = colour => { probe.style.background = colour; return probe.style.backgroundColor; };
    const cells = [...document.querySelectorAll('#canvas .cell')];
    const onScreen = cells.length === 256 &&
        cells.every((cell, i) => cell.style.backgroundColor === styled(pixels[i]));
    const painted = {};
    pixels.forEach((colour, i) => { if (colour !== BLANK) painted[i] = colour; });
    return { painted, onScreen };)JS";

// The swatches that carry the selection mark.
constexpr const char* kMarkedScript = R"JS(
    return [...document.querySelectorAll('#palette .swatch')]
        .flatMap((swatch, i) => swatch.classList.contains('selected') ? [i] : []);)JS";

class PixelArtTest : public GamePageTest {
  protected:
    void SetUp() override {
        GamePageTest::SetUp();
        label_ = open_game("games/pixel-art.html", GamePageOptions().seed(3));
        ASSERT_FALSE(label_.empty());
    }

    nlohmann::json run(const std::string& script) {
        const auto answer = eval(label_, script);
        EXPECT_TRUE(answer) << answer.error();
        return answer.value_or(nlohmann::json());
    }

    nlohmann::json canvas() { return run(kCanvasScript); }

    void click(const std::string& selector) { run(click_script(selector) + "; return true;"); }

    std::string label_;
};

// One mouse event: a press on a cell, the pointer entering a cell with these buttons held, or a
// release over the page outside the grid.
struct Mouse {
    enum Kind { kPress, kEnter, kReleaseOnPage } kind;
    int cell;
    int buttons;
};

nlohmann::json events_json(const std::vector<Mouse>& events) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& event : events) {
        list.push_back({static_cast<int>(event.kind), event.cell, event.buttons});
    }
    return list;
}

TEST_F(PixelArtTest, AStrokeEndsWhenTheButtonIsReleasedAnywhere) {
    const auto start = run(R"JS(
        return { title: document.title, heading: document.querySelector('h1').textContent,
                 palette: PALETTE, current: currentColor };)JS");
    EXPECT_EQ(start["title"], "Pixel Art");
    EXPECT_EQ(start["heading"], "🎨 Pixel Art");
    EXPECT_EQ(start["palette"],
              nlohmann::json({"#ef4444", "#f59e0b", "#22c55e", "#3b82f6", "#6c5ce7", "#ec4899",
                              "#fff", "#000", "#8b5cf6", "#14b8a6", "#f97316", "#a855f7", "#0ea5e9",
                              "#84cc16", "#fbbf24", "#6b7280"}));
    EXPECT_EQ(start["current"], "#ef4444");
    EXPECT_EQ(run(kMarkedScript), nlohmann::json({0}));
    EXPECT_EQ(canvas(),
              nlohmann::json({{"painted", nlohmann::json::object()}, {"onScreen", true}}));

    using enum Mouse::Kind;
    struct Stroke {
        const char* what;
        std::vector<Mouse> events;
        std::vector<int> painted;
    };
    const Stroke strokes[] = {
        {"a held drag paints every cell it enters",
         {{kPress, 0, 1}, {kEnter, 1, 1}, {kEnter, 17, 1}},
         {0, 1, 17}},
        {"released over the page outside the grid, then back over cells",
         {{kPress, 0, 1}, {kEnter, 1, 1}, {kReleaseOnPage, 0, 0}, {kEnter, 2, 0}, {kEnter, 3, 0}},
         {0, 1}},
        {"released outside, then a press that began off the grid drags over cells",
         {{kPress, 0, 1}, {kReleaseOnPage, 0, 0}, {kEnter, 2, 1}, {kEnter, 3, 1}},
         {0}},
        {"released outside the page, where the page hears no release",
         {{kPress, 0, 1}, {kEnter, 1, 1}, {kEnter, 2, 0}, {kEnter, 3, 1}},
         {0, 1}},
        {"a new press starts a new stroke",
         {{kPress, 5, 1}, {kReleaseOnPage, 0, 0}, {kPress, 40, 1}, {kEnter, 41, 1}},
         {5, 40, 41}},
        {"moving over cells with nothing pressed", {{kEnter, 7, 0}, {kEnter, 8, 1}}, {}},
    };
    for (const auto& stroke : strokes) {
        SCOPED_TRACE(stroke.what);
        const auto pressed = run("clearCanvas(); stopDrawing(); const events = " +
                                 events_json(stroke.events).dump() + R"JS(;
            const cells = document.querySelectorAll('#canvas .cell');
            const suppressed = [];
            for (const [kind, cell, buttons] of events) {
              if (kind === 0) {
                suppressed.push(!cells[cell].dispatchEvent(new MouseEvent('mousedown',
                    { bubbles: true, cancelable: true, button: 0, buttons })));
              } else if (kind === 1) {
                cells[cell].dispatchEvent(new MouseEvent('mouseenter', { buttons }));
              } else {
                document.body.dispatchEvent(new MouseEvent('mouseup',
                    { bubbles: true, cancelable: true, button: 0, buttons }));
              }
            }
            return suppressed;)JS");
        for (const auto& suppressed : pressed) {
            EXPECT_EQ(suppressed, true) << "a press on a cell neither drags nor selects";
        }
        nlohmann::json painted = nlohmann::json::object();
        for (int cell : stroke.painted) {
            painted[std::to_string(cell)] = "#ef4444";
        }
        EXPECT_EQ(canvas(), nlohmann::json({{"painted", painted}, {"onScreen", true}}));
    }

    // Only the primary button paints.
    run(R"JS(clearCanvas(); stopDrawing();
        const cell = document.querySelectorAll('#canvas .cell')[9];
        cell.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 2, buttons: 2 }));
        return true;)JS");
    EXPECT_EQ(canvas()["painted"], nlohmann::json::object());
}

TEST_F(PixelArtTest, ToolsRepaintTheWholeCanvas) {
    const auto press = [&](int cell) {
        run("document.querySelectorAll('#canvas .cell')[" + std::to_string(cell) +
            "].dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, "
            "button: 0, buttons: 1 })); document.body.dispatchEvent(new MouseEvent('mouseup', "
            "{ bubbles: true })); return true;");
    };
    const auto every_cell = [&](const std::string& colour) {
        return run("return pixels.length === 256 && pixels.every(c => c === " +
                   nlohmann::json(colour).dump() + ");") == true &&
               canvas()["onScreen"] == true;
    };

    // Random gives each cell its own palette colour.
    run("__random.queue([0, 0.99, " + std::to_string(7.5 / 16) + "]); return true;");
    click("#randomBtn");
    EXPECT_EQ(run("return [pixels[0], pixels[1], pixels[2], pixels.every(c => PALETTE.includes(c)),"
                  "new Set(pixels).size > 8];"),
              nlohmann::json({"#ef4444", "#6b7280", "#000", true, true}));
    EXPECT_EQ(run(kMarkedScript), nlohmann::json({0})) << "the colour is unchanged";

    // The eraser marks no swatch and paints blank: with Fill All it blanks the canvas.
    click("#eraserBtn");
    EXPECT_EQ(run(kMarkedScript), nlohmann::json::array());
    press(3);
    EXPECT_EQ(run("return pixels[3];"), "#0a0618");
    click("#fillBtn");
    EXPECT_TRUE(every_cell("#0a0618"));

    // A swatch after the eraser is marked again and paints its own colour.
    struct Swatch {
        int index;
        const char* colour;
    };
    const Swatch swatches[] = {{4, "#6c5ce7"}, {6, "#fff"}, {15, "#6b7280"}};
    for (const auto& swatch : swatches) {
        SCOPED_TRACE(swatch.colour);
        click("#palette .swatch:nth-child(" + std::to_string(swatch.index + 1) + ")");
        EXPECT_EQ(run(kMarkedScript), nlohmann::json({swatch.index}));
        press(10);
        EXPECT_EQ(run("return pixels[10];"), swatch.colour);
    }

    click("#fillBtn");
    EXPECT_TRUE(every_cell("#6b7280"));
    // Clear blanks the canvas and keeps the colour.
    click("#clearBtn");
    EXPECT_TRUE(every_cell("#0a0618"));
    EXPECT_EQ(run(kMarkedScript), nlohmann::json({15}));
    press(0);
    EXPECT_EQ(canvas()["painted"], nlohmann::json({{"0", "#6b7280"}}));
}

}  // namespace
}  // namespace quorvex::test
