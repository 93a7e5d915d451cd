// The GPU export test script in a real page: loaded with a script element into a tab on the
// new-tab page and driven through window.kavrelGpuTest, once with what this engine really has and
// otherwise with the platform objects replaced by fakes that the page controls, so that every
// branch of every probe, the summary, the best path, the fallback chain and the report panel
// can be reached whatever this engine supports.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>

#include "page_test.hpp"

namespace quorvex::test {
namespace {

using nlohmann::json;

// Exact console line the script writes once when it loads. The first test expects it to be the
// only line logged.
constexpr const char* kReadyLine = "[KAVREL GPU Test] Ready. Run: kavrelGpuTest.showReport()";

// Loads the script as any page would, recording what it writes to the console and which
// globals it adds.
constexpr const char* kLoadScript = R"JS(
    window.logged = [];
    const before = new Set(Object.getOwnPropertyNames(window));
    const log = console.log;
    console.log = (...args) => { logged.push(args.join(' ')); log.apply(console, args); };
    try {
      await new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = '/kavrel-gpu-test.js';
        script.onload = resolve;
        script.onerror = () => reject(new Error('the script did not load'));
        document.head.appendChild(script);
      });
    } finally {
      console.log = log;
    }
    window.addedGlobals = Object.getOwnPropertyNames(window).filter(name => !before.has(name));
    return typeof window.kavrelGpuTest;)JS";

// Fakes of the platform objects the script probes. installFakes() puts back a web view in which
// T1 to T8 pass and no desktop bridge exists; each case then changes what it needs through
// window.fake, deletes objects, or adds a bridge with bridge(answers, runtime).
constexpr const char* kFakes = R"JS(
    if (!window.originals) {
      window.originals = {
        WebAssembly: window.WebAssembly,
        SharedArrayBuffer: window.SharedArrayBuffer,
        getContext: HTMLCanvasElement.prototype.getContext,
      };
    }
    window.installFakes = () => {
      const fake = window.fake = {
        configured: [], encoded: [], framesClosed: 0, refuseWidths: [], states: {},
        refusal: null, encodeError: null, silent: false, chunkBytes: 1000, flushMs: 0,
        recorderTypes: ['video/webm;codecs=vp8', 'video/webm'], recordedMs: null,
        glKinds: ['webgl2', 'webgl'], glAsked: [], rendererInfo: true, glError: null,
        renderer: 'NVIDIA GeForce RTX 3080/PCIe/SSE2', vendor: 'NVIDIA Corporation',
      };
      for (const name of ['VideoEncoder', 'VideoFrame', 'EncodedVideoChunk', 'MediaRecorder']) {
        delete window[name];
      }
      window.WebAssembly = originals.WebAssembly;
      window.SharedArrayBuffer = originals.SharedArrayBuffer;
      delete window.crossOriginIsolated;
      delete window.kavrelBrowser;
      window.VideoEncoder = class {
        constructor(init) { this.init = init; this.state = 'unconfigured'; }
        configure(config) {
          fake.configured.push(config);
          if (fake.refuseWidths.includes(config.width)) {
            throw new TypeError(fake.refusal || 'refused ' + config.width);
          }
          this.state = fake.states[config.width] || 'configured';
        }
        encode(frame, options) {
          fake.encoded.push([frame.timestamp, options.keyFrame]);
          if (fake.encodeError) { this.init.error(new Error(fake.encodeError)); return; }
          if (fake.silent) return;
          const size = fake.chunkBytes + fake.encoded.length;
          this.init.output({
            type: options.keyFrame ? 'key' : 'delta', byteLength: size, timestamp: frame.timestamp,
            copyTo(bytes) { if (bytes.length !== size) throw new Error('wrong buffer size'); },
          });
        }
        flush() { return new Promise(resolve => setTimeout(resolve, fake.flushMs)); }
        close() { this.state = 'closed'; }
      };
      window.VideoFrame = class {
        constructor(source, init) {
          this.timestamp = init.timestamp;
          fake.frameSize = [source.width, source.height];
        }
        close() { fake.framesClosed++; }
      };
      window.EncodedVideoChunk = class {};
      window.MediaRecorder = class {
        static isTypeSupported(type) { return fake.recorderTypes.includes(type); }
        constructor(stream, options) { fake.recorderType = options.mimeType; }
        start() { this.started = performance.now(); }
        stop() {
          fake.recordedMs = performance.now() - this.started;
          this.ondataavailable({ data: new Blob([]) });
          this.ondataavailable({ data: new Blob(['webm', 'data']) });
          this.onstop();
        }
      };
      HTMLCanvasElement.prototype.captureStream = function (fps) {
        fake.captureFps = fps;
        return { getTracks: () => [] };
      };
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        if (kind === '2d') return originals.getContext.call(this, kind, ...rest);
        fake.glAsked.push(kind);
        if (!fake.glKinds.includes(kind)) return null;
        return {
          getExtension: name => fake.rendererInfo && name === 'WEBGL_debug_renderer_info'
            ? { UNMASKED_RENDERER_WEBGL: 0x9246, UNMASKED_VENDOR_WEBGL: 0x9245 } : null,
          getParameter: which => {
            if (fake.glError) throw new Error(fake.glError);
            return which === 0x9246 ? fake.renderer : which === 0x9245 ? fake.vendor : null;
          },
        };
      };
      window.bridge = (answers, runtime) => {
        window.kavrelBrowser = {
          runtime, calls: [],
          ipcInvoke(name) {
            this.calls.push(name);
            const answer = answers[name];
            return typeof answer === 'function' ? answer() : Promise.resolve(answer);
          },
        };
      };
      return true;
    };
    return installFakes();)JS";

// Script text: the report panel as the user sees it, read from the page.
constexpr const char* kReadPanel = R"JS(
    const layers = document.querySelectorAll('#kavrel-gpu-report');
    if (layers.length !== 1) return { layers: layers.length };
    const layer = layers[0];
    const card = layer.firstElementChild;
    const sections = [...card.children];
    const text = node => node.textContent;
    const style = node => ({ color: node.style.color, background: node.style.backgroundColor });
    const [header, best, chain, results, footer] = sections;
    const chainRows = [...chain.children].slice(2);
    return {
      layers: 1,
      cards: layer.children.length,
      sections: sections.length,
      header: [...header.children].map(text),
      pill: style(header.children[2]),
      best: [...best.children[1].children[1].children].map(text),
      chain: chainRows.map(row => [...row.children].map(text)),
      chainLines: chainRows.map(row => row.style.borderBottom),
      resultsHeading: text(results.children[0]),
      blocks: [...results.children].slice(1).map(block => [...block.children].map(line =>
        line.children.length ? [...line.children].map(text) : text(line))),
      idColours: [...results.children].slice(1).map(block =>
        block.firstElementChild.children[1].style.color),
      footer: [...footer.children].map(text),
      markup: layer.querySelectorAll('img, b, i, u, script').length,
    };)JS";

// Each test opens one tab on the new-tab page under the label "tab-1" and loads the script there
// through kLoadScript, so kavrelGpuTest exists before any test body runs. Most tests then call
// install_fakes once and work through run, show and panel.
class GpuTestScriptTest : public PageTest {
  protected:
    void SetUp() override {
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
        // create_tab with no URL opens the new-tab page, which is what the wait below expects.
        ASSERT_TRUE(invoke("main", "create_tab", json::object()));
        ASSERT_NE(wait_for_page("tab-1", "app://localhost/newtab.html"), nullptr);
        // kLoadScript wraps console.log only while the script element loads and puts the original
        // back in a finally block, even on a load error. addedGlobals is the set of window
        // property names that appeared during loading. "object" means the script loaded and
        // defined its API.
        ASSERT_EQ(page(kLoadScript), "object");
    }

    // Runs `body` in the tab's page; a script that fails is a test failure.
    json page(const std::string& body) {
        // The 30 s limit covers the longer runs, which include encoder flushes, a half-second
        // recording and bridge calls.
        auto answer = eval("tab-1", body, 30s);
        EXPECT_TRUE(answer.has_value()) << answer.error();
        // On failure this returns a string that no expected JSON equals, so later comparisons fail
        // and show the error text.
        return answer.has_value() ? *answer : json("script failed: " + answer.error());
    }

    // kFakes saves the real WebAssembly, SharedArrayBuffer and getContext once, guarded so that a
    // second call never saves fakes as originals. It then defines installFakes and runs it. run
    // and show call installFakes again each time, rebuilding window.fake and every fake class.
    // Changes a case makes therefore never reach the next case. This must come before run or show,
    // which need installFakes to exist.
    void install_fakes() { ASSERT_EQ(page(kFakes), true); }

    // A full run after the fakes were put back and `setup` changed them.
    json run(const std::string& setup = "") {
        // setup runs after installFakes and before runAll, in the same script, so it edits the
        // freshly built fakes. The answer is the report object.
        return page("installFakes();\n" + setup + "\nreturn await kavrelGpuTest.runAll();");
    }

    // Like run, but calls showReport. The report is drawn as the panel and also returned, or an
    // error object is returned when the call is refused.
    json show(const std::string& setup = "") {
        return page("installFakes();\n" + setup + "\nreturn await kavrelGpuTest.showReport();");
    }

    // kReadPanel answers {layers: n} alone when there is not exactly one report layer, so callers
    // assert layers == 1 before reading other keys. Chain rows skip the chain section's first two
    // children. Each result line is either its text or the texts of its children.
    json panel() { return page(kReadPanel); }

    // Linear search by id. It returns null JSON when the id is absent or the report has no
    // results, so a comparison with an expected record then fails.
    static json record(const json& report, const std::string& id) {
        for (const auto& entry : report.value("results", json::array())) {
            if (entry.value("id", "") == id) {
                return entry;
            }
        }
        return json();
    }

    // Statuses in result order. A record without a status contributes an empty string.
    static json statuses(const json& report) {
        json list = json::array();
        for (const auto& entry : report.value("results", json::array())) {
            list.push_back(entry.value("status", ""));
        }
        return list;
    }
};

// Expected id, name and category of all ten tests, in run order.
const json kTestTable = json::parse(R"J([
    ["T1", "WebCodecs API", "Core"],
    ["T2", "H.264 Encoder Config", "Codec"],
    ["T3", "Software H.264 Fallback", "Codec"],
    ["T4", "Real GPU Frame Encode", "GPU Export"],
    ["T5", "4K Resolution Support", "Resolution"],
    ["T6", "MediaRecorder Fallback", "Fallback"],
    ["T7", "FFmpeg.wasm (WebM→MP4 converter)", "Conversion"],
    ["T8", "GPU Hardware Detection", "Hardware"],
    ["T9", "Native FFmpeg (Desktop App)", "Desktop"],
    ["T10", "Native GPU Encoder (Desktop)", "Desktop"]])J");

// Whole T9 and T10 records when no desktop bridge exists. Only T9 has a note.
const json kWebSkips = json::parse(R"J([
    {"id": "T9", "name": "Native FFmpeg (Desktop App)", "category": "Desktop", "status": "SKIP",
     "message": "Not running inside the desktop app. Web mode: WebCodecs is used for export.",
     "note": "This test only applies to the desktop app."
},
    {"id": "T10", "name": "Native GPU Encoder (Desktop)", "category": "Desktop", "status": "SKIP",
     "message": "Not in desktop app."}])J");

// Runs against this engine's real objects, whose support varies. Only the report's shape and the
// summary's agreement with the records are checked.
TEST_F(GpuTestScriptTest, RunsTheTenTestsInOrderWithWhateverThisEngineHas) {
    // logged holds only what was written while the script loaded, so the ready line must be the
    // one and only entry.
    EXPECT_EQ(page("return window.logged;"), json::array({kReadyLine}));
    EXPECT_EQ(page("return window.addedGlobals;"), json::array({"kavrelGpuTest"}))
        << "everything else stays inside the script's closure";
    // Array equality compares in order, so the API's key order is checked too.
    EXPECT_EQ(page("return Object.keys(kavrelGpuTest);"),
              json({"runAll", "showReport", "getResults", "isRunning"}));

    const json report = page("return await kavrelGpuTest.runAll();");
    // ASSERT stops the test before indexing results when the run returned fewer than ten. dump(2)
    // prints the whole report.
    ASSERT_EQ(report.value("results", json::array()).size(), 10u) << report.dump(2);
    json table = json::array();
    // Tallies each status for the summary checks. A status outside the four fails the ASSERT
    // below.
    json counts = {{"PASS", 0}, {"FAIL", 0}, {"WARN", 0}, {"SKIP", 0}};
    for (const auto& entry : report["results"]) {
        table.push_back({entry["id"], entry["name"], entry["category"]});
        const std::string status = entry.value("status", "");
        ASSERT_TRUE(counts.contains(status)) << entry.dump();
        counts[status] = counts[status].get<int>() + 1;
        // Prints each real result to standard output for a reader. Nothing checks this output.
        std::cout << "  this engine: " << entry["id"].get<std::string>() << " " << status << " "
                  << entry["message"].get<std::string>() << "\n";
    }
    EXPECT_EQ(table, kTestTable);
    EXPECT_EQ(record(report, "T9"), kWebSkips[0]);
    EXPECT_EQ(record(report, "T10"), kWebSkips[1]);

    // No bridge exists in this tab, so the runtime is "web".
    EXPECT_EQ(report["runtime"], "web");
    EXPECT_EQ(report["userAgent"], page("return navigator.userAgent;"));
    // The timestamp must be in ISO 8601 UTC form with milliseconds, like
    // Date.prototype.toISOString output.
    EXPECT_TRUE(std::regex_match(report.value("timestamp", ""),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << report["timestamp"];
    const json& summary = report["summary"];
    EXPECT_EQ(summary["total"], 10);
    EXPECT_EQ(summary["pass"], counts["PASS"]);
    EXPECT_EQ(summary["fail"], counts["FAIL"]);
    EXPECT_EQ(summary["warn"], counts["WARN"]);
    EXPECT_EQ(summary["skip"], counts["SKIP"]);
    // Without a bridge the native path can never be the best one.
    EXPECT_NE(report["bestExportPath"]["method"], "native-gpu-ffmpeg");
    ASSERT_FALSE(report["fallbackChain"].empty());
    for (std::size_t i = 0; i < report["fallbackChain"].size(); ++i) {
        // Priorities count from 1 in chain order.
        EXPECT_EQ(report["fallbackChain"][i]["priority"], i + 1);
    }
    // T1's message is fixed only when this engine lacks VideoEncoder. Otherwise it depends on the
    // engine.
    if (page("return typeof VideoEncoder;") == "undefined") {
        EXPECT_EQ(record(report, "T1")["status"], "FAIL");
        EXPECT_EQ(record(report, "T1")["message"],
                  "VideoEncoder not available. Browser too old or unsupported.");
    }

    // The live list is one object that holds the latest run's records.
    EXPECT_EQ(page(R"JS(
        const list = kavrelGpuTest.getResults();
        return [list === kavrelGpuTest.getResults(), kavrelGpuTest.isRunning()];)JS"),
              json({true, false}));
    // The list getResults returns is the same data as the report's results.
    EXPECT_EQ(page("return kavrelGpuTest.getResults();"), report["results"]);
}

// With no VideoEncoder, T1 fails and T2 to T5 are skipped. T6, T7 and T8 pass on the fakes, and T9
// and T10 skip for lack of a bridge. One fail makes the rating GOOD.
TEST_F(GpuTestScriptTest, WithoutVideoEncoderTheRecorderAndConverterPathWins) {
    install_fakes();
    const json report = run("delete window.VideoEncoder;");
    EXPECT_EQ(statuses(report), json({"FAIL", "SKIP", "SKIP", "SKIP", "SKIP", "PASS", "PASS",
                                      "PASS", "SKIP", "SKIP"}));
    EXPECT_EQ(record(report, "T1"), json::parse(R"J({"id": "T1", "name": "WebCodecs API",
        "category": "Core", "status": "FAIL",
        "message": "VideoEncoder not available. Browser too old or unsupported.",
        "fallback": "MediaRecorder (WebM) + FFmpeg.wasm conversion to MP4",
        "fix": "Use Chrome 94+ or Edge 94+"})J"));
    // Only T2 names T1 as its reason and carries a fallback. T3 to T5 carry the shorter message
    // below.
    EXPECT_EQ(record(report, "T2"), json::parse(R"J({"id": "T2", "name": "H.264 Encoder Config",
        "category": "Codec", "status": "SKIP", "message": "WebCodecs not available (T1 failed)",
        "fallback": "MediaRecorder"
})J"));
    for (const char* id : {"T3", "T4", "T5"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(record(report, id)["status"], "SKIP");
        EXPECT_EQ(record(report, id)["message"], "WebCodecs not available");
        EXPECT_FALSE(record(report, id).contains("fallback"));
    }
    EXPECT_EQ(report["bestExportPath"], json::parse(R"J({"method": "mediarecorder-ffmpeg",
        "speed": "1x realtime + conversion", "quality": "Good",
        "description": "MediaRecorder (WebM) → FFmpeg.wasm converts to MP4", "icon": "🔄"})J"));
    EXPECT_EQ(report["fallbackChain"], json::parse(R"J([
        {"priority": 1, "method": "MediaRecorder → FFmpeg.wasm → MP4", "status": "✅ Available"},
        {"priority": 2, "method": "MediaRecorder (WebM only)", "status": "⚠️ Last resort"
    }])J"));
    EXPECT_EQ(report["summary"], json::parse(R"J({"total": 10, "pass": 3, "fail": 1, "warn": 0,
        "skip": 6, "overall": "GOOD"})J"));
    // No configure call was recorded, which shows that T2 to T5 never touched the fake encoder.
    EXPECT_EQ(page("return fake.configured.length;"), 0) << "no encoder is made";
}

// T1 checks its three classes in turn. Removing VideoFrame or EncodedVideoChunk fails T1 with that
// class's own message.
TEST_F(GpuTestScriptTest, WebCodecsPiecesAreCheckedOneAfterAnother) {
    install_fakes();
    struct Case {
        const char* removed;
        json t1;
        json others;  // statuses of T2 to T5
    };
    // With VideoFrame gone, T2, T3 and T5 only configure encoders and pass, while T4, which needs
    // frames, is skipped. With EncodedVideoChunk gone, T2 to T5 all pass although T1 failed.
    const Case cases[] = {
        {"VideoFrame",
         {{"status", "FAIL"},
          {"message", "VideoFrame not available."},
          {"fallback", "MediaRecorder (WebM)"},
          {"fix", "Update Chrome to 94+"}},
         {"PASS", "PASS", "SKIP", "PASS"}},
        {"EncodedVideoChunk",
         {{"status", "FAIL"},
          {"message", "EncodedVideoChunk not available."},
          {"fallback", "MediaRecorder (WebM)"},
          {"fix", "Update Chrome to 94+"}},
         {"PASS", "PASS", "PASS", "PASS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        const json report = run(std::string("delete window.") + c.removed + ";");
        json t1 = record(report, "T1");
        // id, name and category are fixed by the table, so they are removed before the rest is
        // compared.
        for (const char* fixed : {"id", "name", "category"}) {
            t1.erase(fixed);
        }
        EXPECT_EQ(t1, c.t1);
        const json all = statuses(report);
        // Result positions 1 to 4 are T2 to T5.
        EXPECT_EQ(json(std::vector<json>(all.begin() + 1, all.begin() + 5)), c.others);
    }
    // A VideoEncoder that cannot even be read fails T1 with what it threw, and the tests that
    // look for it before their own handling become error records.
    const json report = run(R"JS(
        Object.defineProperty(window, 'VideoEncoder', { configurable: true,
          get() { throw new Error('<b>getter</b> refused'); } });)JS");
    // The getter throws whenever VideoEncoder is read. T1 reports the thrown message unchanged,
    // markup included, with the short fallback.
    ASSERT_EQ(report["results"].size(), 10u) << report.dump(2);
    EXPECT_EQ(record(report, "T1"), json::parse(R"J({"id": "T1", "name": "WebCodecs API",
        "category": "Core", "status": "FAIL", "message": "<b>getter</b> refused",
        "fallback": "MediaRecorder"})J"));
    // T2 to T5 become bare error records with id "?", name "Error" and no category. The run still
    // goes on to T6.
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(report["results"][i], json::parse(R"J({"id": "?", "name": "Error",
            "status": "FAIL", "message": "<b>getter</b> refused"})J"));
    }
    EXPECT_EQ(report["results"][5]["id"], "T6");
    // Five fails: T1 plus the four error records.
    EXPECT_EQ(report["summary"]["fail"], 5);
}

// With the fakes unchanged, all eight web tests pass and the WebCodecs GPU path comes first.
TEST_F(GpuTestScriptTest, AllWebTestsPassingWithoutABridgeGiveTheWebCodecsGpuPath) {
    install_fakes();
    const json report = run();
    EXPECT_EQ(statuses(report), json({"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS",
                                      "PASS", "SKIP", "SKIP"}));
    // Eight passes and no fail give EXCELLENT.
    EXPECT_EQ(report["summary"], json::parse(R"J({"total": 10, "pass": 8, "fail": 0, "warn": 0,
        "skip": 2, "overall": "EXCELLENT"})J"));
    EXPECT_EQ(report["bestExportPath"], json::parse(R"J({"method": "webcodecs-gpu",
        "speed": "10-30x realtime", "quality": "Excellent",
        "description": "WebCodecs H.264 with GPU hardware acceleration", "icon": "⚡"})J"));
    EXPECT_EQ(report["fallbackChain"], json::parse(R"J([
        {"priority": 1, "method": "WebCodecs GPU H.264", "status": "✅ Available"},
        {"priority": 2, "method": "WebCodecs Software H.264", "status": "✅ Available"},
        {"priority": 3, "method": "MediaRecorder → FFmpeg.wasm → MP4", "status": "✅ Available"},
        {"priority": 4, "method": "MediaRecorder (WebM only)", "status": "⚠️ Last resort"
    }])J"));
    EXPECT_EQ(report["runtime"], "web");
    EXPECT_EQ(record(report, "T9"), kWebSkips[0]);
    EXPECT_EQ(record(report, "T10"), kWebSkips[1]);

    // What each encoder was asked for, in test order.
    EXPECT_EQ(page("return fake.configured;"), json::parse(R"J([
        {"codec": "avc1.640028", "width": 1920, "height": 1080, "bitrate": 8000000,
         "hardwareAcceleration": "prefer-hardware"},
        {"codec": "avc1.42001e", "width": 1280, "height": 720, "bitrate": 4000000,
         "hardwareAcceleration": "prefer-software"},
        {"codec": "avc1.640028", "width": 640, "height": 480, "bitrate": 2000000, "framerate": 30,
         "hardwareAcceleration": "prefer-hardware"},
        {"codec": "avc1.640033", "width": 3840, "height": 2160, "bitrate": 25000000,
         "hardwareAcceleration": "prefer-hardware"}])J"));
    // The configurations show how later cases aim at one test through refuseWidths: 1920 is T2,
    // 1280 is T3, 640 is T4 and 3840 is T5. These four records have exactly id, name, category,
    // status and message.
    for (const char* id : {"T1", "T2", "T3", "T5"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(record(report, id).size(), 5u) << "no optional field: " << record(report, id);
    }
    EXPECT_EQ(record(report, "T2")["message"],
              "H.264 High Profile 1080p configured with hardware preference. GPU likely active.");

    // T4 encodes ten 640 × 480 frames 1/30 s apart, a key frame only first, and releases each.
    json frames = json::array();
    // Timestamps are in microseconds, 33333 apart, which is about 1/30 s. Only frame 0 is a key
    // frame.
    for (int i = 0; i < 10; ++i) {
        frames.push_back({33333 * i, i == 0});
    }
    // framesClosed of 10 shows that every frame was closed. frameSize is the last source canvas
    // size the fake saw.
    EXPECT_EQ(page("return [fake.encoded, fake.framesClosed, fake.frameSize];"),
              json({frames, 10, {640, 480}}));
    const json t4 = record(report, "T4");
    const json& details = t4["details"];
    EXPECT_EQ(details["chunks"], 10);
    // Each fake chunk is chunkBytes plus the count encoded so far, giving 1001 to 1010 bytes. Ten
    // chunks therefore make 10000 + (1 + … + 10) = 10055 bytes.
    EXPECT_EQ(details["totalBytes"], 10 * 1000 + 55);
    EXPECT_EQ(details["hasKeyframe"], true);
    ASSERT_TRUE(details["encodeFps"].is_number()) << t4;
    const double fps = details["encodeFps"].get<double>();
    char speed[64];
    // The measured fps, printed with one decimal, must appear as the same text in both the speed
    // estimate and the message.
    std::snprintf(speed, sizeof speed, "%.1f", fps);
    EXPECT_EQ(details["estimatedExportSpeed"], std::string(speed) + "x realtime for 640x480");
    EXPECT_EQ(t4["message"], std::string("✅ REAL GPU ENCODE CONFIRMED — 10 chunks, 10055 bytes, ") +
                                 speed + " fps encode speed, keyframe: true");
    // The details hold exactly six keys, encodeTimeMs among them as a whole number.
    ASSERT_TRUE(details["encodeTimeMs"].is_number_integer()) << t4;
    EXPECT_EQ(details.size(), 6u) << details;

    // T6 records the canvas at 30 frames per second for half a second with the first type on
    // the list that the recorder takes, and counts only the chunks that hold data.
    EXPECT_EQ(record(report, "T6"), json::parse(R"J({"id": "T6", "name": "MediaRecorder Fallback",
        "category": "Fallback", "status": "PASS",
        "message": "MediaRecorder works. Codec: video/webm;codecs=vp8. Test output: 8 bytes.",
        "details": {"codec": "video/webm;codecs=vp8", "testOutputBytes": 8},
        "note": "MediaRecorder exports WebM. For MP4, FFmpeg.wasm converts it."})J"));
    // The recording ran half a second. 490 ms leaves room for timer jitter.
    EXPECT_EQ(page("return [fake.captureFps, fake.recorderType, fake.recordedMs >= 490];"),
              json({30, "video/webm;codecs=vp8", true}));

    // T8 reads the fake's default renderer and vendor strings through the debug renderer
    // extension.
    EXPECT_EQ(record(report, "T8"), json::parse(R"J({"id": "T8", "name": "GPU Hardware Detection",
        "category": "Hardware", "status": "PASS",
        "message": "GPU: NVIDIA GeForce RTX 3080/PCIe/SSE2 (NVIDIA Corporation). Expected encoder: NVENC (H.264).",
        "details": {"renderer": "NVIDIA GeForce RTX 3080/PCIe/SSE2", "vendor": "NVIDIA Corporation",
                    "brand": "NVIDIA", "expectedEncoder": "NVENC (H.264)",
                    "hardwareAcceleration": true
    }
    })J"));
}

// Only the tests listed in each case are checked. A one-field entry checks the status and that the
// message starts with "MediaRecorder failed: ", because only that prefix is fixed when
// MediaRecorder is deleted.
TEST_F(GpuTestScriptTest, EncoderOutcomesDecideTheirTests) {
    install_fakes();
    struct Case {
        const char* what;
        const char* setup;
        std::vector<std::pair<std::string, json>> expected;  // id and the fields that differ
    };
    // T4 configures at 640, so refusing that width puts the fake's "refused 640" into its message.
    const json t4_refused = {{"status", "FAIL"},
                             {"message", "Real encode test failed: refused 640"},
                             {"fallback", "MediaRecorder (WebM) + FFmpeg conversion"},
                             {"fix", "GPU driver may need updating, or try a different browser."}};
    // fake.states sets the state the encoder reports after configure, by width. Not configured
    // warns in T2 and fails in T4. "closed" fails T3, and any other value, like 'x', fails T5.
    const Case cases[] = {
        {"every configuration refused",
         "fake.refuseWidths = [1920, 1280, 640, 3840];",
         {{"T2",
           {{"status", "FAIL"},
            {"message", "H.264 config failed: refused 1920"},
            {"fallback", "Try VP8/VP9 via MediaRecorder, then convert to MP4"},
            {"fix", "Your GPU may not support H.264 encoding. Software fallback will be used."}}},
          {"T3",
           {{"status", "FAIL"},
            {"message", "Software H.264 not available: refused 1280"},
            {"fallback", "MediaRecorder (WebM) only"}}},
          {"T4", t4_refused},
          {"T5",
           {{"status", "FAIL"},
            {"message", "4K config failed: refused 3840"},
            {"fallback", "Export at 1080p maximum"}}}}},
        {"encoders left unconfigured",
         "fake.states = {1920: 'unconfigured', 1280: 'closed', 640: 'unconfigured', 3840: "
         "'x'};",
         {{"T2",
           {{"status", "WARN"},
            {"message", "Encoder created but state: unconfigured"},
            {"fallback", "Will try software H.264"}}},
          {"T3", {{"status", "FAIL"}, {"message", "Software encoder failed."}}},
          {"T4",
           {{"status", "FAIL"},
            {"message", "Encoder not configured"},
            {"fallback", "Software encode"}}},
          {"T5",
           {{"status", "FAIL"},
            {"message", "4K not supported."},
            {"fallback", "Export at 1080p, upscale later"}}}}},
        {"an encode error",
         "fake.encodeError = 'device lost';",
         {{"T4",
           {{"status", "FAIL"},
            {"message", "Encode error: device lost"},
            {"fallback", "Software H.264 or MediaRecorder"}}}}},
        {"no chunks",
         "fake.silent = true;",
         {{"T4",
           {{"status", "FAIL"},
            {"message", "No output chunks produced. GPU encoder may not support this format."},
            {"fallback", "Try software H.264 (T3) or MediaRecorder"}}}}},
        {"no recorder type",
         "fake.recorderTypes = [];",
         {{"T6",
           {{"status", "FAIL"},
            {"message", "No MediaRecorder codec available."},
            {"fallback", "NONE — this browser cannot export video."},
            {"fix", "Use Chrome, Edge, or Firefox."}}}}},
        {"no recorder", "delete window.MediaRecorder;", {{"T6", {{"status", "FAIL"}}}}},
        {"only plain WebM",
         "fake.recorderTypes = ['video/webm'];",
         {{"T6",
           {{"status", "PASS"},
            {"message", "MediaRecorder works. Codec: video/webm. Test output: 8 bytes."},
            {"details", {{"codec", "video/webm"}, {"testOutputBytes", 8}}},
            {"note", "MediaRecorder exports WebM. For MP4, FFmpeg.wasm converts it."}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const json report = run(c.setup);
        for (const auto& [id, fields] : c.expected) {
            SCOPED_TRACE(id);
            json actual = record(report, id);
            for (const char* fixed : {"id", "name", "category"}) {
                actual.erase(fixed);
            }
            // Picks between the prefix check and a full comparison.
            if (fields.size() == 1) {
                EXPECT_EQ(actual["status"], fields["status"]) << actual;
                EXPECT_TRUE(actual.value("message", "").starts_with("MediaRecorder failed: "))
                    << actual;
            } else {
                EXPECT_EQ(actual, fields);
            }
        }
    }
    // Without T4 the software encoder comes first, and so on down the table.
    struct PathCase {
        const char* setup;
        const char* method;
        const char* icon;
        json chain;
    };
    // Refusing 640 fails only T4, and software takes first place. Refusing 1280 as well fails T3,
    // and with WebAssembly gone T7 fails, leaving WebM alone. With no recorder types T6 fails too,
    // and nothing is left. T2 still passes in these cases, so T2 alone never makes a WebCodecs
    // path best.
    const PathCase paths[] = {
        {"fake.refuseWidths = [640];",
         "webcodecs-software",
         "💻",
         {"WebCodecs Software H.264", "MediaRecorder → FFmpeg.wasm → MP4",
          "MediaRecorder (WebM only)"}},
        {"fake.refuseWidths = [640, 1280]; delete window.WebAssembly;", "mediarecorder-webm", "📼",
         json::array({"MediaRecorder (WebM only)"})},
        {"fake.refuseWidths = [640, 1280]; fake.recorderTypes = [];", "none", "❌",
         json::array({"No export available"})},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.setup);
        const json report = run(p.setup);
        EXPECT_EQ(report["bestExportPath"]["method"], p.method);
        EXPECT_EQ(report["bestExportPath"]["icon"], p.icon);
        json chain = json::array();
        for (const auto& entry : report["fallbackChain"]) {
            chain.push_back(entry["method"]);
        }
        EXPECT_EQ(chain, p.chain);
    }
    // Same setup as the last path case, with every field of the best path and chain checked.
    const json nothing = run("fake.refuseWidths = [640, 1280]; fake.recorderTypes = [];");
    EXPECT_EQ(nothing["bestExportPath"], json::parse(R"J({"method": "none", "speed": "N/A",
        "quality": "N/A", "description": "No export method available. Try Chrome 94+ or the desktop app.",
        "icon": "❌"})J"));
    EXPECT_EQ(nothing["fallbackChain"], json::parse(R"J([{"priority": 1,
        "method": "No export available", "status": "❌ Use Chrome 94+ or desktop app"}])J"));
}

// T7 passes whenever WebAssembly exists. Its mode depends on SharedArrayBuffer and
// crossOriginIsolated together.
TEST_F(GpuTestScriptTest, ConverterModeFollowsSharedMemoryAndIsolation) {
    install_fakes();
    struct Case {
        const char* setup;
        json expected;
    };
    const std::string ready = "FFmpeg.wasm ready. Mode: ";
    const char* note = "FFmpeg.wasm (~25MB) loads on first use and is cached by browser.";
    // Builds the expected T7 record for given flags and mode text.
    const auto pass = [&](bool shared, bool isolated, const std::string& mode) {
        return json{{"status", "PASS"},
                    {"message", ready + mode + ". WebAssembly: ✅"},
                    {"details",
                     {{"wasm", true},
                      {"sharedArrayBuffer", shared},
                      {"crossOriginIsolated", isolated},
                      {"threading", mode}}},
                    {"note", note}};
    };
    // Assigning ArrayBuffer only makes a SharedArrayBuffer global exist. crossOriginIsolated is
    // defined configurable so that the next installFakes can delete it. Isolation with no shared
    // memory is still single-threaded, without the header remark.
    const Case cases[] = {
        {"window.SharedArrayBuffer = ArrayBuffer; "
         "Object.defineProperty(window, 'crossOriginIsolated', { value: true, configurable: "
         "true });",
         pass(true, true, "multi-threaded (fast)")},
        {"window.SharedArrayBuffer = ArrayBuffer; "
         "Object.defineProperty(window, 'crossOriginIsolated', { value: false, configurable: "
         "true });",
         pass(true, false, "single-threaded (COOP headers missing for multi-thread)")},
        {"delete window.SharedArrayBuffer; "
         "Object.defineProperty(window, 'crossOriginIsolated', { value: true, configurable: "
         "true });",
         pass(false, true, "single-threaded")},
        {"delete window.WebAssembly;",
         {{"status", "FAIL"},
          {"message", "WebAssembly not available."},
          {"fallback", "Cannot convert WebM to MP4. Only WebM export available."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        json actual = record(run(c.setup), "T7");
        EXPECT_EQ(actual["name"], "FFmpeg.wasm (WebM→MP4 converter)");
        for (const char* fixed : {"id", "name", "category"}) {
            actual.erase(fixed);
        }
        EXPECT_EQ(actual, c.expected);
    }
}

// Matching ignores case, as "aPpLe silicon" shows, and "Radeon" or "amd" counts for the same brand
// as "AMD". When several brand names appear, a fixed ranking decides, not position in the text:
// the second name in "Intel … NVIDIA" still wins. Text matching no brand gives "Unknown" and
// software.
TEST_F(GpuTestScriptTest, RendererTextNamesTheBrandFirstMatchWinning) {
    install_fakes();
    struct Case {
        const char* renderer;
        const char* brand;
        const char* encoder;
    };
    const Case cases[] = {
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", "NVIDIA", "NVENC (H.264)"},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Intel", "QuickSync"},
        {"AMD Radeon RX 6800 (navi21, LLVM 15.0.6)", "AMD", "AMF/VCE"},
        {"Radeon Pro 560X", "AMD", "AMF/VCE"},
        {"ANGLE (amd, Vulkan)", "AMD", "AMF/VCE"},
        {"Apple M1", "Apple", "VideoToolbox"},
        {"APPLE GPU", "Apple", "VideoToolbox"},
        {"aPpLe silicon", "Apple", "VideoToolbox"},
        {"Intel graphics beside an NVIDIA card", "NVIDIA", "NVENC (H.264)"},
        {"Radeon with Intel", "Intel", "QuickSync"},
        {"Apple with AMD", "AMD", "AMF/VCE"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "Unknown", "software"},
        {"", "Unknown", "software"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        // The renderer text is JSON-encoded into a JavaScript string literal, and the empty string
        // is one case.
        const json report =
            run("fake.renderer = " + json(c.renderer).dump() + "; fake.vendor = 'Vendor Inc.';");
        const json t8 = record(report, "T8");
        // A known brand means PASS and hardwareAcceleration true. Unknown means WARN and false.
        const bool known = std::string(c.brand) != "Unknown";
        EXPECT_EQ(t8["status"], known ? "PASS" : "WARN");
        EXPECT_EQ(t8["message"], std::string("GPU: ") + c.renderer +
                                     " (Vendor Inc.). Expected encoder: " + c.encoder + ".");
        EXPECT_EQ(t8["details"], (json{{"renderer", c.renderer},
                                       {"vendor", "Vendor Inc."},
                                       {"brand", c.brand},
                                       {"expectedEncoder", c.encoder},
                                       {"hardwareAcceleration", known}}));
        EXPECT_FALSE(t8.contains("fallback"));
    }

    // asked lists the contexts T8 requested. webgl is asked for only after webgl2 returns null, so
    // the glError case asks for webgl2 alone. There getParameter throws, and no other context is
    // tried.
    struct Trouble {
        const char* setup;
        json expected;
        json asked;
    };
    const Trouble troubles[] = {
        {"fake.glKinds = [];",
         {{"status", "WARN"},
          {"message", "WebGL not available. Cannot detect GPU."},
          {"fallback", "Software encoding assumed."}},
         json::array({"webgl2", "webgl"})},
        {"fake.glKinds = ['webgl']; fake.rendererInfo = false;",
         {{"status", "WARN"},
          {"message", "GPU info extension not available. GPU detected but model unknown."}},
         json::array({"webgl2", "webgl"})},
        {"fake.glError = 'context lost';",
         {{"status", "WARN"}, {"message", "GPU detection error: context lost"}},
         json::array({"webgl2"})},
    };
    for (const auto& t : troubles) {
        SCOPED_TRACE(t.setup);
        json t8 = record(run(t.setup), "T8");
        for (const char* fixed : {"id", "name", "category"}) {
            t8.erase(fixed);
        }
        EXPECT_EQ(t8, t.expected);
        EXPECT_EQ(page("return fake.glAsked;"), t.asked);
    }
}

// bridge() adds kavrelBrowser with ipcInvoke. An answer that is a function is called, anything
// else comes back as a resolved promise, and calls records each name. T9 passes unless available
// is exactly false: 0 passes. The message uses path or "bundled", then version, type or
// "available". T10 verifies only on verified === true.
TEST_F(GpuTestScriptTest, DesktopBridgeAnswersDecideTheDesktopTests) {
    install_fakes();
    struct Case {
        const char* what;
        const char* answers;
        json t9;
        json t10;
    };
    const json ffmpeg_missing = {{"status", "WARN"},
                                 {"message", "Desktop app detected but FFmpeg not found."},
                                 {"fallback", "WebCodecs will be used instead."},
                                 {"fix", "Install FFmpeg or place ffmpeg.exe in the bin/ folder."}};
    const json no_encoder = {{"status", "WARN"},
                             {"message", "No GPU encoder detected in desktop app."},
                             {"fallback", "Software x264 encoding (slower but works)"}};
    const json not_detected = {{"status", "SKIP"}, {"message", "Desktop runtime not detected."}};
    const Case cases[] = {
        {"answers without an available field",
         R"({'ffmpeg-check': {}, 'gpu-detect': {verified: true, encoderName: 'NVIDIA NVENC',
            encoder: 'h264_nvenc', extra: 1}})",
         {{"status", "PASS"},
          {"message", "Native FFmpeg found: bundled — available"},
          {"details", json::object()}},
         {{"status", "PASS"},
          {"message",
           "✅ Native GPU encoder: NVIDIA NVENC (h264_nvenc). VERIFIED — real hardware "
           "encoding."},
          {"details",
           {{"verified", true},
            {"encoderName", "NVIDIA NVENC"},
            {"encoder", "h264_nvenc"},
            {"extra", 1}}}}},
        {"a path and a version, and an encoder not verified",
         R"({'ffmpeg-check': {available: true, path: '/opt/ffmpeg', version: '6.1', type: 'system'},
            'gpu-detect': {verified: 'yes', encoderName: 'Intel QSV', encoder: 'h264_qsv'}})",
         {{"status", "PASS"},
          {"message", "Native FFmpeg found: /opt/ffmpeg — 6.1"},
          {"details",
           {{"available", true}, {"path", "/opt/ffmpeg"}, {"version", "6.1"}, {"type", "system"}}}},
         {{"status", "WARN"},
          {"message", "GPU detected (Intel QSV) but not verified."},
          {"fallback", "Software x264 encoding"}}},
        {"a type only, and availability that is false-like but not false",
         R"({'ffmpeg-check': {available: 0, type: 'static'}, 'gpu-detect': null})",
         {{"status", "PASS"},
          {"message", "Native FFmpeg found: bundled — static"},
          {"details", {{"available", 0}, {"type", "static"}}}},
         no_encoder},
        {"FFmpeg absent",
         R"({'ffmpeg-check': {available: false, path: '/opt/ffmpeg'},
            'gpu-detect': {verified: false, encoderName: 'AMD AMF'}})",
         ffmpeg_missing,
         {{"status", "WARN"},
          {"message", "GPU detected (AMD AMF) but not verified."},
          {"fallback", "Software x264 encoding"}}},
        {"no answers", "{}", ffmpeg_missing, no_encoder},
        {"calls that fail",
         R"({'ffmpeg-check': () => Promise.reject(new Error('no handler')),
            'gpu-detect': () => { throw new Error('no handler'); }})",
         not_detected, not_detected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 'desktop' sets the runtime that the report echoes.
        const json report = run(std::string("bridge(") + c.answers + ", 'desktop');");
        for (const auto& [id, expected] : {std::pair{"T9", c.t9}, std::pair{"T10", c.t10}}) {
            SCOPED_TRACE(id);
            json actual = record(report, id);
            EXPECT_EQ(actual["category"], "Desktop");
            for (const char* fixed : {"id", "name", "category"}) {
                actual.erase(fixed);
            }
            EXPECT_EQ(actual, expected);
        }
        // Both calls are made, in this order, in every case, including when the first one fails.
        EXPECT_EQ(page("return kavrelBrowser.calls;"), json::array({"ffmpeg-check", "gpu-detect"}));
        EXPECT_EQ(report["runtime"], "desktop");
    }

    // With the runtime undefined the report says "web", yet ipcInvoke still drives T9 and T10. A
    // verified encoder makes native the best path, giving five chain entries with native first.
    const json native =
        run("bridge({'gpu-detect': {verified: true, encoderName: 'N', encoder: 'e'}}, undefined);");
    EXPECT_EQ(native["runtime"], "web") << "a bridge without a runtime leaves the web runtime";
    EXPECT_EQ(native["bestExportPath"], json::parse(R"J({"method": "native-gpu-ffmpeg",
        "speed": "50x realtime", "quality": "Best",
        "description": "Native FFmpeg with GPU hardware encoder (NVENC/QSV/AMF)", "icon": "🚀"
    })J"));
    EXPECT_EQ(native["fallbackChain"][0],
              json::parse(
                  R"J({"priority": 1, "method": "Native GPU FFmpeg", "status": "✅ Available"})J"));
    EXPECT_EQ(native["fallbackChain"].size(), 5u);

    // A bridge object without the call is no desktop host, though its runtime is reported.
    const json partial = run("window.kavrelBrowser = { runtime: 'shell' };");
    // Without ipcInvoke, T9 and T10 equal the web skips. Only the runtime field takes the object's
    // value.
    EXPECT_EQ(record(partial, "T9"), kWebSkips[0]);
    EXPECT_EQ(record(partial, "T10"), kWebSkips[1]);
    EXPECT_EQ(partial["runtime"], "shell");
}

// Fails map to ratings: 0 is EXCELLENT, 1 or 2 GOOD, 3 or 4 LIMITED, 5 or more POOR. For example,
// refusing 1920, 1280 and 3840 fails T2, T3 and T5. Removing EncodedVideoChunk adds T1, no
// recorder types add T6, and refusing 640 with WebAssembly gone adds T4 and T7, for 7.
TEST_F(GpuTestScriptTest, FailCountsSetTheOverallRatingAndThePillColour) {
    install_fakes();
    struct Case {
        const char* setup;
        int fails;
        const char* overall;
        const char* colour;
        const char* background;
    };
    // The pill text is green for EXCELLENT and GOOD and amber for LIMITED and POOR. Its background
    // is the same colour with alpha.
    const char* green = "rgb(34, 197, 94)";
    const char* amber = "rgb(245, 158, 11)";
    const Case cases[] = {
        {"", 0, "EXCELLENT", green, "rgba(34, 197, 94, 0.133)"},
        {"fake.refuseWidths = [1920];", 1, "GOOD", green, "rgba(34, 197, 94, 0.133)"},
        {"fake.refuseWidths = [1920, 3840];", 2, "GOOD", green, "rgba(34, 197, 94, 0.133)"},
        {"fake.refuseWidths = [1920, 1280, 3840];", 3, "LIMITED", amber,
         "rgba(245, 158, 11, 0.133)"},
        {"fake.refuseWidths = [1920, 1280, 3840]; delete window.EncodedVideoChunk;", 4, "LIMITED",
         amber, "rgba(245, 158, 11, 0.133)"},
        {"fake.refuseWidths = [1920, 1280, 3840]; delete window.EncodedVideoChunk; "
         "fake.recorderTypes = [];",
         5, "POOR", amber, "rgba(245, 158, 11, 0.133)"},
        {"fake.refuseWidths = [1920, 1280, 640, 3840]; delete window.EncodedVideoChunk; "
         "fake.recorderTypes = []; delete window.WebAssembly;",
         7, "POOR", amber, "rgba(245, 158, 11, 0.133)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        // show both returns the report and draws the panel that is read next.
        const json report = show(c.setup);
        EXPECT_EQ(report["summary"]["fail"], c.fails);
        EXPECT_EQ(report["summary"]["overall"], c.overall);
        const json shown = panel();
        ASSERT_EQ(shown["layers"], 1);
        EXPECT_EQ(shown["header"][2], c.overall);
        EXPECT_EQ(shown["pill"], (json{{"color", c.colour}, {"background", c.background}}));
    }
}

// Reads the panel drawn from the all-pass fakes section by section.
TEST_F(GpuTestScriptTest, ThePanelShowsTheWholeReportAsText) {
    install_fakes();
    const json report = show();
    const json shown = panel();
    ASSERT_EQ(shown["layers"], 1) << shown;
    EXPECT_EQ(shown["cards"], 1);
    EXPECT_EQ(shown["sections"], 5);
    ASSERT_EQ(shown["header"].size(), 4u) << shown["header"];
    EXPECT_EQ(shown["header"][0], "⚡");
    const std::string titles = shown["header"][1].get<std::string>();
    // The second header child's text joins the title and the runtime line with no separator, hence
    // "TestRuntime". The runtime is upper-cased.
    EXPECT_TRUE(titles.starts_with("KAVREL GPU Export TestRuntime: WEB | ")) << titles;
    EXPECT_EQ(shown["header"][2], "EXCELLENT");
    EXPECT_EQ(shown["header"][3], "✕");
    EXPECT_EQ(shown["best"], json::array({"WebCodecs H.264 with GPU hardware acceleration",
                                          "Speed: 10-30x realtime | Quality: Excellent"}));
    EXPECT_EQ(shown["chain"], json::parse(R"J([
        ["1", "WebCodecs GPU H.264", "✅ Available"],
        ["2", "WebCodecs Software H.264", "✅ Available"],
        ["3", "MediaRecorder → FFmpeg.wasm → MP4", "✅ Available"],
        ["4", "MediaRecorder (WebM only)", "⚠️ Last resort"]])J"));
    // Every chain row except the last has a bottom border.
    EXPECT_EQ(shown["chainLines"],
              json({"1px solid rgba(30, 41, 59, 0.2)", "1px solid rgba(30, 41, 59, 0.2)",
                    "1px solid rgba(30, 41, 59, 0.2)", ""}));
    // The heading counts passes out of the total.
    EXPECT_EQ(shown["resultsHeading"], "📋 Test Results (8/10 passed)");
    ASSERT_EQ(shown["blocks"].size(), 10u);
    // The details as the page writes them, in the record's own key order.
    const json t4_json = page("return JSON.stringify(kavrelGpuTest.getResults()[3].details);");
    ASSERT_TRUE(t4_json.is_string());
    const std::string t4_details = t4_json.get<std::string>();
    EXPECT_TRUE(t4_details.starts_with(R"({"chunks":10,"totalBytes":10055,"encodeFps":)"))
        << t4_details;
    // A block is a line of status icon, id, name and category, then the message, then the details
    // cut to their first 120 characters with "..." appended.
    EXPECT_EQ(shown["blocks"][3],
              json({json{"✅", "T4", "Real GPU Frame Encode", "GPU Export"},
                    record(report, "T4")["message"], t4_details.substr(0, 120) + "..."}));
    EXPECT_GT(t4_details.size(), 120u) << "the cut shows on T4's details";
    EXPECT_EQ(shown["blocks"][5],
              json({json{"✅", "T6", "MediaRecorder Fallback", "Fallback"},
                    "MediaRecorder works. Codec: video/webm;codecs=vp8. Test output: 8 bytes.",
                    R"({"codec":"video/webm;codecs=vp8","testOutputBytes":8}...)"}))
        << "short details end in dots as well, and the note is not shown";
    // T9 has no details, so its block is only two lines.
    EXPECT_EQ(shown["blocks"][8],
              json({json{"\u23ED\uFE0F", "T9", "Native FFmpeg (Desktop App)", "Desktop"},
                    kWebSkips[0]["message"]}));
    // The id colour is green for PASS (T1) and grey for SKIP (T10).
    EXPECT_EQ(shown["idColours"][0], "rgb(34, 197, 94)");
    EXPECT_EQ(shown["idColours"][9], "rgb(107, 114, 128)");
    EXPECT_EQ(shown["footer"], json({"📋 Copy Report", "Close", "KAVREL GPU Test Suite v1.0"}));

    // The layer covers the viewport above everything.
    EXPECT_EQ(
        page(R"JS(
        const layer = document.getElementById('kavrel-gpu-report');
        const card = layer.firstElementChild;
        const s = getComputedStyle(layer), c = getComputedStyle(card);
        return [layer.parentElement === document.body, s.position, s.zIndex, s.backgroundColor,
                s.justifyContent, s.alignItems, s.color, layer.style.fontFamily,
                layer.getBoundingClientRect().width === innerWidth,
                layer.getBoundingClientRect().height === innerHeight,
                c.backgroundColor, c.borderTop, c.borderRadius, c.width, card.style.maxHeight, c.overflowY];)JS"),
        json({true, "fixed", "2147483647", "rgba(0, 0, 0, 0.85)", "center", "center",
              "rgb(224, 228, 239)", R"(-apple-system, "Segoe UI", sans-serif)", true, true,
              "rgb(10, 15, 28)", "1px solid rgb(30, 41, 59)", "16px", "700px", "85vh", "auto"}));
}

// Texts from the bridge, the renderer and refusals must appear as literal text in the panel.
TEST_F(GpuTestScriptTest, OutsideTextsAppearLiterallyAndDetailsAreCutAt120Characters) {
    install_fakes();
    const std::string markup = R"(<img src=x onerror="window.pwned = 1"><b>GPU</b>)";
    // A bridge path of n characters makes details of exactly 11 + n characters:
    // {"path":"…"} plus nothing else.
    for (const std::size_t length : {119u, 120u, 121u, 200u}) {
        SCOPED_TRACE(length);
        // For lengths 119 and 120 the whole details text shows plus "...". For 121 and 200 it is
        // cut to 120.
        const std::string path(length - 11, 'p');
        show("bridge({'ffmpeg-check': {path: '" + path + "'}}, '<i>desk</i>');");
        const std::string details = R"({"path":")" + path + R"("})";
        ASSERT_EQ(details.size(), length);
        const json shown = panel();
        EXPECT_EQ(shown["blocks"][8][2], details.substr(0, 120) + "...");
    }

    // Markup goes into the renderer, vendor, refusal, bridge path, version, encoder name and
    // runtime. Refusing 1920 puts the refusal into T2's message.
    show("fake.renderer = " + json(markup).dump() + "; fake.vendor = '<u>v</u>';" +
         "fake.refuseWidths = [1920]; fake.refusal = '<script>window.pwned = 2</script>';" +
         "bridge({'ffmpeg-check': {path: '<b>p</b>', version: '<i>7</i>'}, " +
         "'gpu-detect': {verified: true, encoderName: '<b>N</b>', encoder: '<i>e</i>'}}, " +
         "'<i>desk</i>');");
    // Waits 300 ms before checking, so any handler from markup turned into elements would have had
    // time to run.
    pump_for(300ms);
    const json shown = panel();
    EXPECT_EQ(shown["markup"], 0) << "no outside text became an element";
    EXPECT_EQ(page("return window.pwned === undefined;"), true);
    // Renderer text matching no brand gives "software".
    EXPECT_EQ(shown["blocks"][7][1], "GPU: " + markup + " (<u>v</u>). Expected encoder: software.");
    EXPECT_EQ(shown["blocks"][1][1], "H.264 config failed: <script>window.pwned = 2</script>");
    EXPECT_EQ(shown["blocks"][8][1], "Native FFmpeg found: <b>p</b> — <i>7</i>");
    EXPECT_EQ(shown["blocks"][9][1],
              "✅ Native GPU encoder: <b>N</b> (<i>e</i>). VERIFIED — real hardware encoding.");
    EXPECT_TRUE(shown["header"][1].get<std::string>().starts_with(
        "KAVREL GPU Export TestRuntime: <I>DESK</I> | "))
        << shown["header"][1];
    // The verified desktop encoder makes native the best path, and the header icon follows that
    // path's icon.
    EXPECT_EQ(shown["header"][0], "🚀");
}

TEST_F(GpuTestScriptTest, CopyReportAndTheTwoCloseButtons) {
    install_fakes();
    // The clipboard is replaced with a recorder that collects each written text.
    const json report = show(R"JS(
        window.copied = [];
        Object.defineProperty(navigator, 'clipboard', { configurable: true,
          value: { writeText: text => { copied.push(text); return Promise.resolve(); } } });)JS");
    const auto button = [](const std::string& label) {
        return "[...document.querySelectorAll('#kavrel-gpu-report button')].find(b => "
               "b.textContent === " +
               json(label).dump() + ")";
    };
    ASSERT_EQ(page(button("📋 Copy Report") + ".click(); return true;"), true);
    // Gives the clipboard promise and the button's label change time to happen.
    pump_for(200ms);
    const json copied = page("return copied;");
    ASSERT_EQ(copied.size(), 1u);
    const std::string text = copied[0].get<std::string>();
    // The copied text parses back to exactly the report that show returned.
    EXPECT_EQ(json::parse(text), report);
    EXPECT_TRUE(text.starts_with("{\n  \"timestamp\": \""))
        << "indented by two spaces, in the report's order";
    EXPECT_EQ(panel()["footer"][0], "Copied!");
    // The button's label returns within five seconds.
    EXPECT_TRUE(pump_until([&] { return panel()["footer"][0] == "📋 Copy Report"; }, 5s));

    // A later report redraws the same layer; each close button removes it.
    EXPECT_EQ(page(R"JS(
        const before = document.getElementById('kavrel-gpu-report');
        const oldCard = before.firstElementChild;
        await kavrelGpuTest.showReport();
        const after = document.getElementById('kavrel-gpu-report');
        return [before === after, after.firstElementChild !== oldCard,
                document.querySelectorAll('#kavrel-gpu-report').length];)JS"),
              json({true, true, 1}));
    // Each button is clicked on a panel that is present. The panel is shown again when the
    // previous click removed it.
    for (const char* label : {"✕", "Close"}) {
        SCOPED_TRACE(label);
        if (page("return !!document.getElementById('kavrel-gpu-report');") != true) {
            page("await kavrelGpuTest.showReport(); return true;");
        }
        ASSERT_EQ(page(button(label) + ".click(); return true;"), true);
        EXPECT_EQ(page("return document.getElementById('kavrel-gpu-report');"), nullptr);
    }
}

// Runs a second runAll and a showReport while a run is in progress, then checks what the page
// shows.
TEST_F(GpuTestScriptTest, ASecondRunDuringARunIsRefusedAndDrawsNothing) {
    install_fakes();
    show();
    // The panel markup is saved to show that the refused showReport does not redraw it.
    const json before = page("return document.getElementById('kavrel-gpu-report').innerHTML;");
    // flushMs of 300 slows each flush, so the first run is still going when the others start. The
    // live list fills in place: under ten records during the run, ten after, and it stays the same
    // array.
    EXPECT_EQ(page(R"JS(
        installFakes();
        fake.flushMs = 300;
        const list = kavrelGpuTest.getResults();
        window.first = kavrelGpuTest.runAll();
        const during = [kavrelGpuTest.isRunning(), list.length < 10,
                        list === kavrelGpuTest.getResults()];
        const second = await kavrelGpuTest.runAll();
        const shown = await kavrelGpuTest.showReport();
        const report = await first;
        return { during, second, shown, after: kavrelGpuTest.isRunning(),
                 records: report.results.length, live: list.length };)JS"),
              json::parse(R"J({"during": [true, true, true],
                  "second": {"error": "Tests already running"},
                  "shown": {"error": "Tests already running"},
                  "after": false, "records": 10, "live": 10})J"));
    EXPECT_EQ(page("return document.getElementById('kavrel-gpu-report').innerHTML;"), before)
        << "the refused report left the panel as it was";
    // Still exactly one layer.
    EXPECT_EQ(page("return document.querySelectorAll('#kavrel-gpu-report').length;"), 1);

    // Without a panel, a refused report adds none; a bridge call that never answers keeps the
    // run in progress, refusing every later one.
    EXPECT_EQ(page(R"JS(
        document.getElementById('kavrel-gpu-report').remove();
        installFakes();
        bridge({'ffmpeg-check': () => new Promise(() => {})}, 'desktop');
        kavrelGpuTest.runAll();
        await new Promise(resolve => setTimeout(resolve, 1500));
        const refused = await kavrelGpuTest.showReport();
        return [kavrelGpuTest.isRunning(), kavrelGpuTest.getResults().length, refused,
                document.getElementById('kavrel-gpu-report')];)JS"),
              json::parse(R"J([true, 8, {"error": "Tests already running"}, null])J"));
}

// Not a test: takes the README's screenshot of the report panel over the new-tab page under the
// X display. Run with QUORVEX_SCREENSHOT_DIR set and --gtest_also_run_disabled_tests; needs
// ImageMagick. The panel shows what this engine really has.
TEST_F(GpuTestScriptTest, DISABLED_TakeScreenshot) {
    // Skipped rather than failed when no folder is set.
    const char* folder = std::getenv("QUORVEX_SCREENSHOT_DIR");
    if (folder == nullptr) {
        GTEST_SKIP() << "QUORVEX_SCREENSHOT_DIR is not set";
    }
    GtkWindow* main = browser().windows().window("main");
    // Moves the main window to the top-left corner and waits for the tab to become visible.
    gtk_window_move(main, 0, 0);
    ASSERT_TRUE(pump_until([&] { return visible("tab-1"); }));
    ASSERT_TRUE(page("await kavrelGpuTest.showReport(); return true;").is_boolean());
    // Three seconds of event processing pass before the picture is taken.
    pump_for(3s);
    EXPECT_TRUE(take_screenshot(main, std::filesystem::path(folder) / "gpu-report.png"));
}

}  // namespace
}  // namespace quorvex::test
