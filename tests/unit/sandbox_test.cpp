/*
 * Runs JavaScript snippets through run_script, which hands the code to a separate helper
 * executable and returns either the display text of the result or an error text. Most checks use
 * the real helper at kHelper, and a fixture writes shell-script helpers that fail on purpose. Most
 * tests go through expect_answers, which runs each ScriptCase in its own call and checks the
 * success flag and then the text, exactly or by prefix. Helper prestart is process-wide state set
 * by set_helper_prestart, so each test that changes it turns it back on when it ends. The /proc
 * helpers find the sandbox's waiting helper children, and the last tests check the two UTF
 * conversions directly.
 */
#include "core/sandbox.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/sandbox_protocol.hpp"
#include "core/sandbox_text.hpp"
#include "support/process_table.hpp"

namespace quorvex::sandbox {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The path comes from the QUORVEX_SANDBOX_HELPER macro at build time, and every test that does not
// write its own helper runs scripts through it.
const std::filesystem::path kHelper = QUORVEX_SANDBOX_HELPER;
// 1 << 20 is 1,048,576, so 256 * kMebibyte is the cap that the expected memory error text calls
// 256 MiB.
constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// prefix is for answers whose tail is left to the engine, such as the detail of the SyntaxError
// for a lone parenthesis.
enum class Match { exact, prefix };

// One script and what run_script must answer for it.
struct ScriptCase {
    std::string code;
    // When false, text is compared with the error instead of the value.
    bool succeeds;
    std::string text;
    Match match = Match::exact;
};

// The error text, or a text that makes a failed expectation show the unexpected answer.
std::string error_of(const std::expected<std::string, std::string>& answer) {
    // The value is wrapped in a sentence that no expected error text contains, so a call that
    // wrongly succeeds can never pass an EXPECT_EQ against an error.
    return answer ? "no error; the answer was " + *answer : answer.error();
}

void expect_answer(const ScriptCase& c, const std::expected<std::string, std::string>& answer) {
    // ASSERT_EQ returns from expect_answer only, so a case with the wrong outcome skips the text
    // check below, and expect_answers still goes on to the next case.
    ASSERT_EQ(answer.has_value(), c.succeeds)
        << "code: " << c.code << "\nanswer: " << (answer ? *answer : answer.error());
    // One field serves both outcomes, because the assertion above has already settled which side
    // of the expected holds.
    const std::string& text = answer ? *answer : answer.error();
    if (c.match == Match::exact) {
        EXPECT_EQ(text, c.text) << "code: " << c.code;
    } else {
        EXPECT_TRUE(text.starts_with(c.text)) << "code: " << c.code << "\nanswer: " << text;
    }
}

// An empty Limits leaves every limit at run_script's defaults, and tests use designated
// initialisers to change just one of them.
void expect_answers(const std::vector<ScriptCase>& cases, const Limits& limits = {}) {
    for (const ScriptCase& c : cases) {
        // Each case is its own run_script call, and NothingSurvivesFromOneCallToTheNext relies on
        // that for its second case to meet a fresh global object.
        expect_answer(c, run_script(c.code, kHelper, limits));
    }
}

// The behaviour must not depend on whether the helper was started ahead of need.
class SandboxStartup : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { set_helper_prestart(GetParam()); }
    // The prestart setting outlives the test, so it is put back on, which is the state the tests
    // without this fixture assume.
    void TearDown() override { set_helper_prestart(true); }
};

// Engine messages come back with a JavaScriptCore: prefix, and a script ending in a declaration
// answers undefined. console is absent, so console.log fails as a ReferenceError. Endless
// recursion ends as the engine's RangeError, not as a crash of the helper.
TEST_P(SandboxStartup, RequiredCasesAnswerTheirDisplayText) {
    expect_answers({
        {"2 + 2", true, "4"},
        {"\"test\"", true, "\"test\""},
        {"var a = 1", true, "undefined"},
        {"a", false, "JavaScriptCore: ReferenceError: Can't find variable: a"},
        {"null", true, "null"},
        {"true", true, "true"},
        {"1/0", true, "Infinity"},
        {"0/0", true, "NaN"},
        {"-0", true, "-0"},
        {"10n ** 20n", true, "100000000000000000000n"},
        {"throw 5", false, "JavaScriptCore: 5"},
        {"(", false, "JavaScriptCore: SyntaxError: ", Match::prefix},
        {"console.log(1)", false, "JavaScriptCore: ReferenceError: Can't find variable: console"},
        {"function f() { return f() + 1 } f()", false,
         "JavaScriptCore: RangeError: Maximum call stack size exceeded."},
    });
}

// The first call sets a var, a global property and a property on Array.prototype. The second call
// must see all three as undefined, so no call inherits the global state of an earlier one.
TEST_P(SandboxStartup, NothingSurvivesFromOneCallToTheNext) {
    expect_answers({
        {"var kept = 1; globalThis.alsoKept = 2; Array.prototype.extra = 3; kept", true, "1"},
        {"[typeof kept, typeof alsoKept, typeof [].extra]", true,
         R"(["undefined", "undefined", "undefined"])"},
    });
}

// Every SandboxStartup test runs twice, with prestart true and false, and the instances are named
// Prestarted and Cold.
INSTANTIATE_TEST_SUITE_P(SandboxPrestartOnAndOff, SandboxStartup, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Prestarted" : "Cold"; });

// Host globals for the console, browser, timers, modules, network and printing are all undefined,
// as is WebAssembly, while standard built-ins such as Intl, Proxy and Atomics are kept.
TEST(SandboxGlobals, OnlyTheLanguagesBuiltInsAreThere) {
    expect_answers({
        {"[typeof console, typeof window, typeof document, typeof setTimeout, typeof "
         "queueMicrotask, typeof WebAssembly, typeof require, typeof fetch, typeof print]",
         true,
         R"(["undefined", "undefined", "undefined", "undefined", "undefined", "undefined", )"
         R"("undefined", "undefined", "undefined"])"},
        {"[typeof Math, typeof JSON, typeof Promise, typeof Intl, typeof BigInt, typeof Proxy, "
         "typeof Reflect, typeof Atomics]",
         true,
         R"(["object", "object", "function", "object", "function", "function", "object", )"
         R"("object"])"},
    });
}

// Numbers follow the language's own conversion to text, so 1e21 becomes 1e+21. Strings are put in
// double quotes without escaping inner quotes or newlines. The s suffix keeps the embedded NUL in
// the expected std::string, which a plain char pointer would end at.
TEST(SandboxDisplay, PrimitivesLookAsJavaScriptWritesThem) {
    expect_answers({
        {"0.5", true, "0.5"},
        {"1e21", true, "1e+21"},
        {"1e-7", true, "1e-7"},
        {"0.1 + 0.2", true, "0.30000000000000004"},
        {"-1/0", true, "-Infinity"},
        {"undefined", true, "undefined"},
        {"-(2n ** 70n)", true, "-1180591620717411303424n"},
        {"Symbol('desc')", true, "Symbol(desc)"},
        {"'say \"hi\"\\n'", true, "\"say \"hi\"\n\""},
        {"''", true, "\"\""},
        {"'\\u00e9\\u{1F600}'", true, "\"\xC3\xA9\xF0\x9F\x98\x80\""},
        {"'a\\u0000b'", true, "\"a\0b\""s},
        {"'\\ud800'", true, "\"\xEF\xBF\xBD\""},
    });
}

// Nesting past four levels collapses, so in [[[[[1]]]]] the innermost array is shown only as
// [Array]. Runs of holes are counted, so two adjacent holes read <2 empty items>. A function at
// top level prints its source, but inside a container it is shown as [Function: name] or [class
// A].
TEST(SandboxDisplay, ObjectsHaveAStableReadableForm) {
    expect_answers({
        {"[1, 2, 3]", true, "[1, 2, 3]"},
        {"[]", true, "[]"},
        {"({})", true, "{}"},
        {"({a: 1, 'b c': ['x', 'y\"'], [Symbol('s')]: null})", true,
         R"({ a: 1, "b c": ["x", "y\""], [Symbol(s)]: null })"},
        {"[1, , 3, , , 6]", true, "[1, <1 empty item>, 3, <2 empty items>, 6]"},
        {"[[[[[1]]]]]", true, "[[[[[Array]]]]]"},
        {"(function f(a) { return a })", true, "function f(a) { return a }"},
        {"class A { constructor() { this.x = 1 } }; [new A(), A, function g() {}, () => 1]", true,
         "[A { x: 1 }, [class A], [Function: g], [Function: (anonymous)]]"},
        {"new Map([[1, {a: 2}], ['k', 'v']])", true, R"(Map(2) { 1 => { a: 2 }, "k" => "v" })"},
        {"new Set([1, '2'])", true, R"(Set(2) { 1, "2" })"},
        {"[new Date(0), new Date(NaN)]", true, "[1970-01-01T00:00:00.000Z, Invalid Date]"},
        {"/a+b/gi", true, "/a+b/gi"},
        {"new Uint8Array([1, 2, 3])", true, "Uint8Array(3) [1, 2, 3]"},
        {"Object.create(null)", true, "[Object: null prototype] {}"},
        {"[new Number(5), new String('s')]", true, R"([[Number: 5], [String: "s"]])"},
        {"new TypeError('x')", true, "TypeError: x"},
        {"[new Error('e')]", true, "[[Error: e]]"},
    });
}

// Getters and setters are labelled rather than called, and throwing methods are listed rather than
// invoked. A Proxy whose traps throw gets a fixed placeholder. The last case shows that the
// display text is built without the built-ins a script can replace or booby-trap.
TEST(SandboxDisplay, HostileValuesAreShownWithoutRunningTheirCode) {
    expect_answers({
        {"var o = {a: 1}; o.self = o; o", true, "{ a: 1, self: [Circular] }"},
        {"({get g() { throw 1 }, set s(v) {}})", true, "{ g: [Getter], s: [Setter] }"},
        {"({toString() { throw 1 }, valueOf() { throw 2 }})", true,
         "{ toString: [Function: toString], valueOf: [Function: valueOf] }"},
        {"new Proxy({}, {ownKeys() { throw 1 }, getPrototypeOf() { throw 2 }})", true,
         "[object that cannot be displayed]"},
        // A script that replaces the built-ins the display relies on, and plants a setter and a
        // getter where building the display text could stumble on them.
        {"Object.defineProperty(Array.prototype, '0', {set(v) { throw 9 }});"
         "Object.defineProperty(Object.prototype, 'value', {get() { throw 8 }});"
         "Object.prototype.get = 1; Reflect.getOwnPropertyDescriptor = null; JSON.stringify = null;"
         "Array.isArray = null; String.prototype.slice = null; [1, {a: ['b']}]",
         true, R"([1, { a: ["b"] }])"},
    });
}

TEST(SandboxDisplay, LargeContainersAreCutShort) {
    // 150 elements are cut after index 99, and the list ends with ... in place of the other 50.
    const auto answer = run_script("Array.from({length: 150}, (_, i) => i)", kHelper);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->starts_with("[0, 1, 2, ")) << *answer;
    EXPECT_TRUE(answer->ends_with(", 98, 99, ...]")) << *answer;

    // 100 arrays of 100 arrays of 100 numbers: the whole text stays bounded.
    const auto nested = run_script(
        "Array.from({length: 100}, () => Array.from({length: 100}, () => "
        "Array.from({length: 100}, () => 7)))",
        kHelper);
    ASSERT_TRUE(nested) << nested.error();
    // Shown in full, 100 * 100 * 100 = 1,000,000 numbers at three characters each ("7, ") would
    // take about 3 MB, but depth and length cuts keep the text under 10,000 bytes.
    EXPECT_LT(nested->size(), 10'000u);
}

// Thrown values use the same display as answers. An Error shows as name: message, including a
// subclass's own name, and a message getter that throws leaves only the name Error.
TEST(SandboxErrors, ThrownValuesAndInterpreterErrorsAreDisplayed) {
    expect_answers({
        {"throw 'x'", false, "JavaScriptCore: \"x\""},
        {"throw null", false, "JavaScriptCore: null"},
        {"throw {code: 7}", false, "JavaScriptCore: { code: 7 }"},
        {"throw new Error('boom')", false, "JavaScriptCore: Error: boom"},
        {"class E extends Error { constructor() { super('m'); this.name = 'E' } }; throw new E()",
         false, "JavaScriptCore: E: m"},
        {"null.x", false, "JavaScriptCore: TypeError: null is not an object (evaluating 'null.x')"},
        {"throw {get message() { throw 1 }, __proto__: Error.prototype}", false,
         "JavaScriptCore: Error"},
    });
}

// Queued promise jobs run before the result is displayed, so o shows a: 2. An unhandled rejection
// is not reported, so the answer stays 3.
TEST(SandboxPromiseJobs, RunBeforeTheAnswerIsDisplayed) {
    expect_answers({
        {"var o = {a: 1}; Promise.resolve().then(() => { o.a = 2 }); o", true, "{ a: 2 }"},
        {"Promise.reject(new Error('ignored')); 3", true, "3"},
    });
}

TEST(SandboxLimits, ScriptsThatNeverEndAreStoppedAtTheTimeLimit) {
    // The limit is quoted in the error in its own unit, as whole seconds ("1 s") or otherwise as
    // milliseconds ("1500 ms"). A loop inside a promise job is stopped by the same limit.
    const Limits one_second{.wall_clock = 1s};
    expect_answers(
        {
            {"while (true) {}", false,
             "JavaScriptCore: script stopped: time limit of 1 s exceeded"},
            {"Promise.resolve().then(() => { while (true) {} }); 1", false,
             "JavaScriptCore: script stopped: time limit of 1 s exceeded"},
        },
        one_second);
    expect_answers(
        {{"for (;;) {}", false, "JavaScriptCore: script stopped: time limit of 1500 ms exceeded"}},
        Limits{.wall_clock = 1500ms});
}

TEST(SandboxLimits, EndlessAllocationIsStoppedAtTheMemoryLimit) {
    // The 20 s time limit is far above what these scripts need to hit 256 MiB, so only the memory
    // limit can end them.
    const Limits small{.wall_clock = 20s, .memory_bytes = 256 * kMebibyte};
    const std::string stopped = "JavaScriptCore: script stopped: memory limit of 256 MiB exceeded";
    // 2 ** 29 characters and 2 ** 30 bytes are both well above 256 MiB. Doubling s reaches the
    // engine's maximum string length first, which surfaces as the script's own RangeError.
    expect_answers(
        {
            {"let a = []; while (true) a.push(new Array(1e6).fill(1))", false, stopped},
            {"let objects = []; while (true) objects.push({n: objects.length})", false, stopped},
            {"'x'.repeat(2 ** 29).length", false, stopped},
            {"new Uint8Array(2 ** 30).fill(1).length", false, stopped},
            // The engine's own limit on string length is an error of the script, not ours.
            {"let s = 'x'; while (true) s += s", false,
             "JavaScriptCore: RangeError: Out of memory"},
            {"'x'.repeat(2 ** 31)", false, "JavaScriptCore: RangeError: Out of memory"},
        },
        small);
    // Below the limit, the same kind of script completes.
    expect_answers({{"new Array(1e6).fill(1).length", true, "1000000"}}, small);
}

// Code travels as raw bytes, so an embedded NUL reaches the engine and gives length 3. Invalid
// UTF-8 is decoded by the same rule that utf8_to_utf16 is tested for below, giving one replacement
// for the cut-off pair and two for the other pair.
TEST(SandboxProtocol, AnyBytesInTheCodeArriveIntact) {
    expect_answers({
        {"'a\0b'.length"s, true, "3"},
        {"'a\0b'"s, true, "\"a\0b\""s},
        // Invalid UTF-8 becomes U+FFFD, one per maximal invalid subpart.
        {"'\xff'.charCodeAt(0)", true, "65533"},
        {"'\xe2\x82'.length + '|' + '\xc0\xaf'.length", true, "\"1|2\""},
        {"'\xff'", true, "\"\xEF\xBF\xBD\""},
    });
}

// Ten million bytes each way is far more than a pipe buffer holds, so the call has to keep both
// directions moving to finish.
TEST(SandboxProtocol, LargeCodeAndLargeAnswersDoNotBlock) {
    const std::string long_literal(10'000'000, 'x');
    expect_answers({
        {"'" + long_literal + "'.length", true, "10000000"},
        {"'x'.repeat(10000000)", true, "\"" + long_literal + "\""},
    });
}

TEST(SandboxProtocol, AnswersLongerThanTheLimitAreRefused) {
    // With answer_bytes at 1000, a 5000-character string fails outright rather than being
    // shortened.
    expect_answers({{"'x'.repeat(5000)", false,
                     "JavaScriptCore: script stopped: answer longer than 1000 bytes"}},
                   Limits{.answer_bytes = 1000});
}

TEST(SandboxConcurrency, CallsFromSeveralThreadsAllAnswerCorrectly) {
    // 6 * 4 = 24 calls in all. Every fourth one (n % 4 == 3) fails with a ReferenceError that
    // names its own n, so answers swapped between calls would show.
    constexpr int kThreads = 6;
    constexpr int kCallsPerThread = 4;
    // Each thread writes only its own slots, n = t * 4 + i, so the vector needs no lock.
    std::vector<std::expected<std::string, std::string>> answers(kThreads * kCallsPerThread);
    {
        // The jthreads join when this block ends, before any answer is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &answers] {
                for (int i = 0; i < kCallsPerThread; ++i) {
                    const int n = t * kCallsPerThread + i;
                    const std::string code =
                        n % 4 == 3 ? "undeclared" + std::to_string(n) : std::to_string(n) + " * 3";
                    answers[n] = run_script(code, kHelper);
                }
            });
        }
    }
    for (int n = 0; n < kThreads * kCallsPerThread; ++n) {
        if (n % 4 == 3) {
            EXPECT_EQ(error_of(answers[n]),
                      "JavaScriptCore: ReferenceError: Can't find variable: "
                      "undeclared" +
                          std::to_string(n));
        } else {
            // value_or("error") makes a failed call compare unequal, since no expected product is
            // the text error.
            EXPECT_EQ(answers[n].value_or("error"), std::to_string(n * 3));
        }
    }
}

// The process ids of this process's children that run the real helper.
std::vector<pid_t> waiting_helpers() {
    // Only direct children whose /proc/<pid>/exe link equals the canonical helper path are
    // counted, so children running another program are skipped.
    std::vector<pid_t> found;
    const auto helper = std::filesystem::canonical(kHelper);
    for (const auto& [pid, process] : test::read_process_table()) {
        // With an error_code, a link that cannot be read gives an empty path instead of throwing,
        // and an empty path never equals the canonical helper path.
        std::error_code error;
        if (process.parent == getpid() &&
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) ==
                helper) {
            found.push_back(pid);
        }
    }
    return found;
}

// Whether the process has ended: already reaped, or a zombie whose threads have all gone. A
// killed process's first thread turns zombie while its other threads are still ending, and until
// they have, its parent cannot reap it and would take it for a live helper.
bool has_ended(pid_t pid) {
    const auto process = test::read_process(pid);
    // No entry for the pid means the process is gone from the table, that is, already reaped.
    if (!process) {
        return true;
    }
    if (process->state != 'Z') {
        return false;
    }
    std::error_code error;
    const auto tasks =
        std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
    // A zombie with at most one entry under task has only its main thread left, and a task folder
    // that cannot be opened is also taken as ended.
    return error || std::distance(tasks, std::filesystem::directory_iterator()) <= 1;
}

// Helpers that were used are killed and reaped in the background, so they may linger for a
// moment; a helper left waiting would still be there after this.
bool no_helper_left_after_a_while() {
    // 200 tries 10 ms apart allow about 2 s for the background reaping.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (waiting_helpers().empty()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(SandboxPrestart, AWaitingHelperThatDiedIsReplaced) {
    set_helper_prestart(true);
    // The first call leads the sandbox to prestart a helper for the next one, and the loop below
    // polls for up to about 2 s until that helper shows up.
    ASSERT_EQ(run_script("1", kHelper).value_or("error"), "1");
    std::vector<pid_t> helpers;
    for (int attempt = 0; attempt < 200 && helpers.empty(); ++attempt) {
        std::this_thread::sleep_for(10ms);
        helpers = waiting_helpers();
    }
    ASSERT_FALSE(helpers.empty()) << "no prestarted helper appeared";
    for (const pid_t helper : helpers) {
        // The sandbox is left holding dead waiting helpers, and each is awaited for up to 1000 * 5
        // ms = 5 s, so the next call meets a helper that is truly gone.
        kill(helper, SIGKILL);
        for (int attempt = 0; attempt < 1000 && !has_ended(helper); ++attempt) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(has_ended(helper)) << "helper " << helper << " did not end within 5 s";
    }
    // This call must find its waiting helper dead and start a new one, rather than reporting a
    // crash.
    const auto answer = run_script("2 + 2", kHelper);
    EXPECT_EQ(answer.value_or("error: " + error_of(answer)), "4");
}

TEST(SandboxPrestart, TurningItOffLeavesNoHelperWaiting) {
    set_helper_prestart(true);
    ASSERT_EQ(run_script("1", kHelper).value_or("error"), "1");
    // Asking for a helper explicitly makes sure one is waiting at the moment prestart is turned
    // off.
    prestart_helper(kHelper);
    set_helper_prestart(false);
    EXPECT_TRUE(no_helper_left_after_a_while());
    EXPECT_EQ(run_script("2 + 2", kHelper).value_or("error"), "4");
    // A call made while prestart is off must not leave a new helper waiting behind it either.
    EXPECT_TRUE(no_helper_left_after_a_while());
    set_helper_prestart(true);
}

// Stand-in helpers, written as shell scripts, for failures the real helper does not produce on
// demand. They start with no helper prestarted: a helper being started while the test writes the
// next stand-in would hold that file open for writing for a moment, and starting the stand-in
// then fails with "Text file busy".
class SandboxFakeHelper : public ::testing::Test {
  protected:
    void SetUp() override {
        set_helper_prestart(false);
        // The pid and the test name make the folder distinct across test processes and across this
        // fixture's tests.
        folder_ = std::filesystem::temp_directory_path() /
                  ("quorvex-sandbox-test-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        set_helper_prestart(true);
    }

    std::filesystem::path write_helper(const std::string& name, const std::string& body,
                                       bool executable = true) {
        const auto path = folder_ / name;
        // The temporary ofstream is flushed and closed at the end of this statement, before the
        // permissions change and before anything runs the file.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // owner_read alone leaves the file without an execute bit, which
        // AHelperThatCannotBeStartedIsReportedAsAnErrorText uses to get Permission denied.
        std::filesystem::permissions(path, executable ? std::filesystem::perms::owner_all
                                                      : std::filesystem::perms::owner_read);
        return path;
    }

    std::filesystem::path folder_;
};

// The header of an answer of `length` bytes with tag `tag`, as shell printf octal escapes.
std::string printf_header(char tag, int length) {
    std::string escaped(1, tag);
    // The length goes in as one three-digit octal escape, which works for lengths that fit in one
    // byte. For 10 the digits are 10 / 64 = 0, 10 / 8 % 8 = 1 and 10 % 8 = 2, giving \012, which
    // is 8 + 2 = 10.
    escaped += "\\" + std::to_string(length / 64) + std::to_string(length / 8 % 8) +
               std::to_string(length % 8);
    // Seven zero bytes follow, so after the tag the length field is eight bytes with the value in
    // the first.
    for (int i = 0; i < 7; ++i) {
        escaped += "\\000";
    }
    return escaped;
}

TEST_F(SandboxFakeHelper, FailuresOfTheHelperAreReportedAsErrorTexts) {
    struct FailureCase {
        std::string body;
        std::string code;
        std::string error;
    };
    // Ten million bytes is more than a pipe holds, so the sandbox is still writing when the helper
    // dies.
    const std::string ten_megabytes(10'000'000, ';');
    // A well-formed header with tag Z is refused as unreadable, just like five stray bytes. F
    // carries the helper's own failure text. A clean exit 0 with nothing written counts as no
    // answer.
    const FailureCase cases[] = {
        {"kill -SEGV $$", "2 + 2", "JavaScriptCore: script helper crashed (signal 11)"},
        // The helper dies without reading: writing the rest of the code meets a closed pipe.
        {"kill -SEGV $$", ten_megabytes, "JavaScriptCore: script helper crashed (signal 11)"},
        {"cat > /dev/null; kill -ABRT $$", "1", "JavaScriptCore: script helper crashed (signal 6)"},
        {"exit 3", "1", "JavaScriptCore: script helper failed (exit status 3)"},
        {"exit 0", "1", "JavaScriptCore: script helper gave no answer"},
        {"printf 'Zwhat'", "1",
         "JavaScriptCore: script helper gave an answer that could not be read"},
        {"printf '" + printf_header('Z', 1) + "x'", "1",
         "JavaScriptCore: script helper gave an answer that could not be read"},
        {"printf '" + printf_header('F', 10) + "no context'", "1",
         "JavaScriptCore: script helper failed: no context"},
        // Part of an answer, then a crash: the part must not pass for the whole answer.
        {"printf '" + printf_header('V', 10) + "part'; kill -KILL $$", "1",
         "JavaScriptCore: script helper crashed (signal 9)"},
    };
    int index = 0;
    for (const FailureCase& c : cases) {
        // Each case gets a fresh file, so no helper is rewritten while an earlier one of the same
        // name could still be starting.
        const auto helper = write_helper("helper" + std::to_string(index++), c.body);
        EXPECT_EQ(error_of(run_script(c.code, helper)), c.error) << c.body;
    }
}

TEST_F(SandboxFakeHelper, AWholeAnswerCountsWhateverTheHelperDoesAfterwards) {
    const std::string answer = "printf '" + printf_header('V', 1) + "7'";
    // Once a whole V answer has arrived, neither a crash nor a 30 s hang afterwards changes the
    // result. The 5 s limit would fail the second case if the call waited for the helper to exit.
    for (const std::string afterwards : {"kill -SEGV $$", "exec /bin/sleep 30"}) {
        const auto helper = write_helper("helper", answer + "; " + afterwards);
        EXPECT_EQ(run_script("1", helper, Limits{.wall_clock = 5s}).value_or("error"), "7")
            << afterwards;
    }
}

// The confinement record that a helper writes before its answer is taken off, whole, and is
// never mistaken for the answer; a second one is not a record but an unreadable answer.
TEST_F(SandboxFakeHelper, TheConfinementRecordBeforeTheAnswerIsSetAside) {
    // An eight-byte C record carrying the text confined.
    const std::string record = "printf '" + printf_header('C', 8) + "confined'";
    struct Case {
        std::string body;
        std::string answer;
    };
    // An X answer of four bytes comes back as a script error text. A C record announcing more than
    // answer_bytes is refused on its header alone, so the sleep after it never matters.
    const Case cases[] = {
        {record + "; printf '" + printf_header('V', 1) + "7'", "7"},
        {record + "; printf '" + printf_header('X', 4) + "oops'", "error: JavaScriptCore: oops"},
        {record, "error: JavaScriptCore: script helper gave no answer"},
        {record + "; " + record,
         "error: JavaScriptCore: script helper gave an answer that could not be read"},
        {"printf '" + printf_header('C', 500) + "'; sleep 30",
         "error: JavaScriptCore: script stopped: answer longer than 100 bytes"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto helper = write_helper("helper" + std::to_string(index++), c.body);
        // answer_bytes = 100 is the bound the last case's record header exceeds, and 5 s bounds
        // the cases whose helper would otherwise sleep.
        const auto answer = run_script("1", helper, Limits{.wall_clock = 5s, .answer_bytes = 100});
        EXPECT_EQ(answer ? *answer : "error: " + answer.error(), c.answer);
    }
}

TEST_F(SandboxFakeHelper, AHelperThatCannotBeStartedIsReportedAsAnErrorText) {
    const auto missing = folder_ / "missing-helper";
    // The error text carries the helper path and the system's message for the failed start.
    EXPECT_EQ(error_of(run_script("1", missing)),
              "JavaScriptCore: script helper could not be started: " + missing.string() +
                  ": No such file or directory");
    // printf V1 never runs, because the missing execute bit stops the start.
    const auto not_executable = write_helper("not-executable", "printf V1", false);
    EXPECT_EQ(error_of(run_script("1", not_executable)),
              "JavaScriptCore: script helper could not be started: " + not_executable.string() +
                  ": Permission denied");
}

TEST_F(SandboxFakeHelper, ArbitraryBytesTravelBothWaysUnchanged) {
    // This helper echoes its input after the length, and the code sent is a whole answer, which
    // checks the transport alone: every byte value, and a size that fills both pipes at once so
    // that the browser must write and read at the same time.
    const auto echo = write_helper(
        "echo", "/bin/dd bs=8 count=1 iflag=fullblock of=/dev/null status=none; exec /bin/cat");
    // 3,000,000 bytes fill both pipes at once, and the fixed seed gives the same bytes on every
    // run.
    std::string bytes(3'000'000, '\0');
    std::mt19937 random(42);
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    // The text is framed as a value answer with the protocol's own header, which the echoing
    // helper sends straight back.
    const auto as_answer = [](const std::string& text) {
        return protocol::answer_header(protocol::kValueTag, text.size()) + text;
    };
    EXPECT_EQ(run_script(as_answer(bytes), echo).value_or("error"), bytes);
    // An empty answer must come back as an empty string, not as an error.
    EXPECT_EQ(run_script(as_answer(""), echo).value_or("error"), "");
    // An answer announced as longer than the limit is refused before it is read.
    EXPECT_EQ(error_of(run_script(protocol::answer_header(protocol::kValueTag, 1ULL << 40), echo)),
              "JavaScriptCore: script stopped: answer longer than 64 MiB");
}

TEST_F(SandboxFakeHelper, AHelperThatHangsAfterClosingItsOutputIsStoppedInTime) {
    // After V and one byte the output closes while the process keeps running. The answer is
    // incomplete and the helper has not exited, so only the 1 s limit ends the call.
    const auto hanging = write_helper("hanging", "printf V1; exec >&-; exec /bin/sleep 30");
    EXPECT_EQ(error_of(run_script("1", hanging, Limits{.wall_clock = 1s})),
              "JavaScriptCore: script stopped: time limit of 1 s exceeded");
}

// The time limit covers a call's whole life from when it was received, its wait for a turn
// included: a call that waited out its time is not started at all, and one that waited part of
// it runs only for the rest.
TEST_F(SandboxFakeHelper, TheTimeLimitCountsFromWhenTheCallWasReceived) {
    using Clock = std::chrono::steady_clock;
    const auto missing = folder_ / "missing-helper";
    // A call received a full second ago with a 1 s limit is refused before the missing helper is
    // tried, hence a time error rather than No such file or directory.
    EXPECT_EQ(error_of(run_script("1", missing, Limits{.wall_clock = 1s}, Clock::now() - 1s)),
              "JavaScriptCore: script stopped: time limit of 1 s exceeded");

    const auto hanging = write_helper("hanging", "exec /bin/sleep 30");
    const auto started = Clock::now();
    // Received 2800 ms earlier with a 3 s limit, the helper gets only about 200 ms before it is
    // stopped.
    EXPECT_EQ(error_of(run_script("1", hanging, Limits{.wall_clock = 3s}, started - 2800ms)),
              "JavaScriptCore: script stopped: time limit of 3 s exceeded");
    // Counted from the start of the run instead, the helper would have had the whole 3 s.
    EXPECT_LT(Clock::now() - started, 2s);
}

TEST(SandboxHelperPath, DefaultIsBesideTheExecutableOrTheBareName) {
    const auto path = default_helper_path();
    // /proc/self/exe is the test binary, so the helper is looked for in the test binary's own
    // folder.
    const auto beside =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quorvex-script-sandbox";
    EXPECT_EQ(path, std::filesystem::exists(beside)
                        ? beside
                        : std::filesystem::path("quorvex-script-sandbox"));
}

// bytes and text hold the same string in UTF-8 and UTF-16, and the two tests below read each case
// in opposite directions.
struct Utf8Case {
    std::string bytes;
    std::u16string text;
};

// Truncated sequences give one replacement per maximal invalid subpart, while bytes that cannot
// begin or continue any valid sequence give one replacement each.
TEST(SandboxText, Utf8IsDecodedWithOneReplacementPerInvalidSubpart) {
    const Utf8Case cases[] = {
        {"plain", u"plain"},
        {"a\0b"s, u"a\0b"s},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
        {"\x80", u"\uFFFD"},
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82"
         "A",
         u"\uFFFDA"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    for (const Utf8Case& c : cases) {
        // PrintToString shows the raw bytes escaped in the failure message.
        EXPECT_EQ(utf8_to_utf16(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
    }
}

// Unpaired surrogates, whether leading, trailing or two in the wrong order, each become one
// replacement sequence, and the rest of the text is kept.
TEST(SandboxText, Utf16IsEncodedWithLoneSurrogatesReplaced) {
    const Utf8Case cases[] = {
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
        {"a\0b"s, u"a\0b"s},
        {"\xEF\xBF\xBD"
         "x",
         u"\xD800x"},
        {"x\xEF\xBF\xBD", u"x\xDC00"},
        {"\xEF\xBF\xBD", u"\xD800"},
        {"\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDC00\xD800"},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.text), c.bytes);
    }
}

}  // namespace
}  // namespace quorvex::sandbox
