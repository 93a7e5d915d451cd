// Kids mode's rules without a display: which addresses a child may open, the PIN's salted hash,
// the stored choice and its file, the parent gate, the lock after three wrong PINs on a clock the
// test moves, and the refusals of the command and framework tables.

#include "core/kids_mode.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "temp_files.hpp"

namespace quorvex::kids {
namespace {

using namespace std::chrono_literals;

// Few iterations keep the tests quick; the rules do not depend on the count.
constexpr std::uint32_t kTestIterations = 1000;

TEST(KidsAddressTest, OnlyTheHubAndItsGamePagesAreGamesPages) {
    const struct {
        const char* address;
        std::optional<std::string> page;
    } cases[] = {
        {"quorvex://games", "games.html"},
        {"app://localhost/games.html", "games.html"},
        {"app://localhost/games/snake.html", "games/snake.html"},
        {"app://localhost/games/twenty-forty-eight.html", "games/twenty-forty-eight.html"},
        {"quorvex://Games", std::nullopt},
        {"quorvex://games/", std::nullopt},
        {"quorvex://newtab", std::nullopt},
        {"quorvex://ai", std::nullopt},
        {"app://localhost/newtab.html", std::nullopt},
        {"app://localhost/games/../ai.html", std::nullopt},
        {"app://localhost/games/%2e%2e/ai.html", std::nullopt},
        {"app://localhost/games/sub/snake.html", std::nullopt},
        {"app://localhost/games/Snake.html", std::nullopt},
        {"app://localhost/games/.html", std::nullopt},
        {"app://localhost/games/snake.htm", std::nullopt},
        {"app://localhost/games/snake.html?x=1", std::nullopt},
        {"app://localhost/games/snake.html#top", std::nullopt},
        {"app://localhost:8080/games.html", std::nullopt},
        {"app://user@localhost/games.html", std::nullopt},
        {"app://evil/games.html", std::nullopt},
        {"APP://localhost/games.html", std::nullopt},
        {"https://localhost/games.html", std::nullopt},
        {"javascript:location='quorvex://games'", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : cases) {
        // Each row's address is attached to any failure from that row, so the failing case can be
        // told apart in the output.
        SCOPED_TRACE(row.address);
        EXPECT_EQ(games_page_path(row.address), row.page);
    }
}

// Only exactly four ASCII digits count as a PIN. The refused cases include a leading space, a
// minus sign and full-width digits, which look like digits but are multi-byte characters.
TEST(KidsPinTest, OnlyFourDigitsArePins) {
    for (const char* pin : {"0000", "1234", "9876"}) {
        EXPECT_TRUE(is_valid_pin(pin)) << pin;
    }
    for (const char* pin : {"", "123", "12345", "12a4", " 123", "１２３４", "-123"}) {
        EXPECT_FALSE(is_valid_pin(pin)) << pin;
    }
}

TEST(KidsPinTest, HashIsSaltedPbkdf2AndOnlyTheRightPinMatches) {
    // RFC 6070-style check against a known PBKDF2-HMAC-SHA256 value: password "password", salt
    // "salt", one iteration.
    const auto known = hash_pin_with_salt("password", "73616c74", 1);
    ASSERT_TRUE(known) << known.error();
    EXPECT_EQ(known->hash, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");

    // The same PIN is hashed twice, so any difference between the two results can only come from
    // the salt each call makes.
    const auto first = hash_pin("4321", kTestIterations);
    const auto second = hash_pin("4321", kTestIterations);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->salt, second->salt) << "every hash gets a salt of its own";
    EXPECT_NE(first->hash, second->hash);
    // Both fields are hex text: a 32-character salt and a 64-character hash.
    EXPECT_EQ(first->salt.size(), 32u);
    EXPECT_EQ(first->hash.size(), 64u);
    EXPECT_EQ(first->hash.find("4321"), std::string::npos);
    EXPECT_TRUE(pin_matches("4321", *first));
    EXPECT_TRUE(pin_matches("4321", *second));
    // The near misses are one digit off, another valid PIN, the empty text, and the right PIN with
    // a fifth digit added.
    for (const char* wrong : {"4320", "1234", "", "43210"}) {
        EXPECT_FALSE(pin_matches(wrong, *first)) << wrong;
    }
    // With a salt that is not hex, the right PIN must still fail to match rather than be let
    // through.
    PinHash damaged = *first;
    damaged.salt = "zz";
    EXPECT_FALSE(pin_matches("4321", damaged));
}

TEST(KidsStoredChoiceTest, EncodedChoicesDecodeToThemselves) {
    const auto hash = hash_pin("2468", kTestIterations);
    ASSERT_TRUE(hash);
    // These are the three shapes a stored choice can take: starting with a PIN, no PIN at all, and
    // a PIN kept without starting. Each must survive encoding and decoding unchanged, and the
    // encoded text must never hold the PIN's digits.
    for (const StoredChoice& choice : {StoredChoice{true, *hash}, StoredChoice{false, std::nullopt},
                                       StoredChoice{false, *hash}}) {
        const std::string text = encode_stored_choice(choice);
        EXPECT_EQ(text.find("2468"), std::string::npos) << text;
        EXPECT_EQ(decode_stored_choice(text), choice) << text;
    }
}

TEST(KidsStoredChoiceTest, DamagedFilesAreRefusedWithAReason) {
    const std::string salt(32, 'a');
    const std::string hash(64, 'b');
    // The pin object is spliced together as raw text, so the iterations can be written as JSON
    // number tokens such as 0 or -5 that a typed builder would not produce.
    const auto pin_object = [&](const std::string& kdf, const std::string& iterations,
                                const std::string& salt_text, const std::string& hash_text) {
        return R"({"kdf":")" + kdf + R"(","iterations":)" + iterations + R"(,"salt":")" +
               salt_text + R"(","hash":")" + hash_text + R"("})";
    };
    const std::string good_pin = pin_object("pbkdf2-sha256", "1000", salt, hash);
    // The good object is checked first, so each refused row below fails only because of the one
    // field it changes.
    ASSERT_TRUE(decode_stored_choice(R"({"start_in_kids_mode":true,"pin":)" + good_pin + "}"));
    // The oversized row is still valid JSON. Its padding of kStoredChoiceLimit spaces pushes the
    // text past the limit, so only the size rule can refuse it.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "{start"},
        {"an array", "[true]"},
        {"no start field", R"({"pin":null})"},
        {"start as text", R"({"start_in_kids_mode":"yes","pin":null})"},
        {"starting without a PIN", R"({"start_in_kids_mode":true,"pin":null})"},
        {"another KDF",
         R"({"start_in_kids_mode":true,"pin":)" + pin_object("sha256", "1000", salt, hash) + "}"},
        {"zero iterations", R"({"start_in_kids_mode":true,"pin":)" +
                                pin_object("pbkdf2-sha256", "0", salt, hash) + "}"},
        {"negative iterations", R"({"start_in_kids_mode":true,"pin":)" +
                                    pin_object("pbkdf2-sha256", "-5", salt, hash) + "}"},
        {"short salt", R"({"start_in_kids_mode":true,"pin":)" +
                           pin_object("pbkdf2-sha256", "1000", "abcd", hash) + "}"},
        {"upper-case hash", R"({"start_in_kids_mode":true,"pin":)" +
                                pin_object("pbkdf2-sha256", "1000", salt, std::string(64, 'B')) +
                                "}"},
        {"oversized", R"({"start_in_kids_mode":false,"pin":null,"pad":")" +
                          std::string(kStoredChoiceLimit, ' ') + "\"}"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const auto decoded = decode_stored_choice(row.text);
        EXPECT_FALSE(decoded.has_value());
        // error() is read only when there is no value; if a row were wrongly accepted, calling
        // error() would be invalid.
        if (!decoded) {
            EXPECT_FALSE(decoded.error().empty());
        }
    }
}

TEST(KidsStoredChoiceTest, LoadingADamagedOrOddFileGivesNoKidsMode) {
    test::TempDir folder;
    // stored_choice_path puts kids.json in the folder of the file it is given, so engine.json
    // leads to kids.json beside it.
    const auto file = stored_choice_path(folder.path() / "engine.json");
    EXPECT_EQ(file, folder.path() / "kids.json");
    EXPECT_EQ(load_stored_choice(file), StoredChoice{}) << "missing";
    test::write_file(file, "{\"start_in_kids_mode\": tr");
    EXPECT_EQ(load_stored_choice(file), StoredChoice{}) << "cut short";
    // 1 << 20 is 1,048,576 bytes of '{', about a megabyte.
    test::write_file(file, std::string(1 << 20, '{'));
    EXPECT_EQ(load_stored_choice(file), StoredChoice{}) << "a megabyte";
    // The file is removed first so that a folder can be made under the same name.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(load_stored_choice(file), StoredChoice{}) << "a folder";
}

// A mode whose clock and random numbers the test controls.
class KidsModeTest : public ::testing::Test {
  protected:
    // When stored is false, an empty path takes the place of file_. The clock reads now_, and each
    // random draw takes the front of numbers_.
    KidsMode make(bool stored = true) {
        return KidsMode(KidsMode::Options{
            .stored_choice_file = stored ? file_ : std::filesystem::path(),
            .clock = [this] { return now_; },
            .random =
                [this](int low, int high) {
                    // Every draw must ask for exactly the gate's range, kGateSmallest to
                    // kGateLargest.
                    EXPECT_EQ(low, kGateSmallest);
                    EXPECT_EQ(high, kGateLargest);
                    // When the queue is empty, the draw returns low, so a question built then is
                    // kGateSmallest times kGateSmallest.
                    const int value = numbers_.empty() ? low : numbers_.front();
                    if (!numbers_.empty()) {
                        numbers_.pop_front();
                    }
                    return value;
                },
            .pin_iterations = kTestIterations,
        });
    }

    StoredChoice on_disk() { return load_stored_choice(file_); }

    test::TempDir folder_;
    // file_ is declared after folder_, and members are built in declaration order, so the folder
    // exists before its path is read.
    std::filesystem::path file_ = folder_.path() / "kids.json";
    // The clock starts at its epoch and only moves when a test sets now_.
    std::chrono::steady_clock::time_point now_{};
    std::deque<int> numbers_;
};

TEST_F(KidsModeTest, EnteringNeedsAFourDigitPinTypedTwice) {
    KidsMode kids = make();
    const struct {
        const char* pin;
        const char* again;
        const char* error;
    } refused[] = {
        {"123", "123", "The PIN must be exactly 4 digits"},
        {"abcd", "abcd", "The PIN must be exactly 4 digits"},
        {"1234", "1243", "The two PINs do not match"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.pin);
        // The arguments are the PIN, the PIN typed again, and whether to start in kids mode next
        // time. "abcd" typed twice shows that the format is checked before the two PINs are
        // compared.
        const auto entered = kids.enter(row.pin, row.again, true);
        ASSERT_FALSE(entered);
        EXPECT_EQ(entered.error(), row.error);
        EXPECT_FALSE(kids.active());
    }
    // The start-next-time flag was true on every refused row, yet no file was written.
    EXPECT_FALSE(std::filesystem::exists(file_)) << "a refused entry stores nothing";
    std::vector<bool> heard;
    // The listener is set after the refusals, so it hears only the one successful entry.
    kids.set_listener([&](bool active) { heard.push_back(active); });
    ASSERT_TRUE(kids.enter("1234", "1234", false));
    EXPECT_TRUE(kids.active());
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_EQ(kids.status().exit_by, ExitBy::kPin);
    EXPECT_EQ(kids.enter("5678", "5678", false).error(), "Kids mode is already on");
}

TEST_F(KidsModeTest, StartNextTimeStoresOnlyASaltedHashThatANewRunAccepts) {
    {
        KidsMode kids = make();
        ASSERT_TRUE(kids.enter("2580", "2580", true));
        const std::string text = test::read_file(file_);
        EXPECT_EQ(text.find("2580"), std::string::npos) << text;
        const StoredChoice stored = on_disk();
        EXPECT_TRUE(stored.start_in_kids_mode);
        ASSERT_TRUE(stored.pin);
        EXPECT_TRUE(pin_matches("2580", *stored.pin));
    }
    KidsMode next_run = make();
    // With false passed, only the stored choice can be what starts the mode.
    EXPECT_TRUE(next_run.start(false)) << "the stored choice starts the mode";
    EXPECT_EQ(next_run.status().exit_by, ExitBy::kPin);
    EXPECT_TRUE(next_run.status().start_next_time);
    // The third exit argument is the new start-next-time choice. Passing nullopt leaves the stored
    // choice as it was, which the last line checks.
    EXPECT_EQ(next_run.exit("1111", std::nullopt, std::nullopt).error(), "That PIN is not right");
    EXPECT_TRUE(next_run.exit("2580", std::nullopt, std::nullopt));
    EXPECT_FALSE(next_run.active());
    EXPECT_TRUE(on_disk().start_in_kids_mode) << "leaving without a word keeps the choice";
}

TEST_F(KidsModeTest, EnteringWithoutStartNextTimeOrLeavingWithItOffKeepsNoHash) {
    KidsMode kids = make();
    ASSERT_TRUE(kids.enter("1357", "1357", true));
    // Leaving with the choice set to false puts the file back to the default StoredChoice, hash
    // included.
    ASSERT_TRUE(kids.exit("1357", std::nullopt, false));
    EXPECT_EQ(on_disk(), StoredChoice{}) << test::read_file(file_);
    ASSERT_TRUE(kids.enter("2468", "2468", false));
    EXPECT_EQ(on_disk(), StoredChoice{});
    // Nothing is stored and the command-line flag is off, so a new run does not start the mode.
    EXPECT_FALSE(make().start(false));
}

TEST_F(KidsModeTest, ThreeWrongPinsLockTheExitForSixtySeconds) {
    KidsMode kids = make();
    ASSERT_TRUE(kids.enter("1234", "1234", false));
    EXPECT_EQ(kids.exit("0000", std::nullopt, std::nullopt).error(), "That PIN is not right");
    EXPECT_EQ(kids.exit("0001", std::nullopt, std::nullopt).error(), "That PIN is not right");
    EXPECT_EQ(kids.exit("0002", std::nullopt, std::nullopt).error(),
              "Too many wrong PINs: try again in 60 seconds");
    const struct {
        std::chrono::milliseconds after;
        int seconds_left;
    } moments[] = {{0ms, 60}, {1ms, 60}, {30'000ms, 30}, {59'001ms, 1}};
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.after.count());
        now_ = std::chrono::steady_clock::time_point{} + moment.after;
        EXPECT_EQ(kids.status().locked_seconds, moment.seconds_left);
        // Even the right PIN is not looked at while the exit is locked.
        EXPECT_EQ(kids.exit("1234", std::nullopt, std::nullopt).error(),
                  "Too many wrong PINs: try again in " + std::to_string(moment.seconds_left) +
                      " seconds");
        EXPECT_TRUE(kids.active());
    }
    // At exactly 60 s the lock is over and the wrong-PIN count has started again.
    now_ = std::chrono::steady_clock::time_point{} + 60s;
    EXPECT_EQ(kids.status().locked_seconds, 0);
    // The count starts again: two wrong ones do not lock, a right one opens.
    EXPECT_EQ(kids.exit("9999", std::nullopt, std::nullopt).error(), "That PIN is not right");
    EXPECT_EQ(kids.exit("9998", std::nullopt, std::nullopt).error(), "That PIN is not right");
    EXPECT_TRUE(kids.exit("1234", std::nullopt, std::nullopt));
    EXPECT_FALSE(kids.active());
}

TEST_F(KidsModeTest, ARightPinBetweenWrongOnesResetsTheCount) {
    KidsMode kids = make();
    ASSERT_TRUE(kids.enter("1234", "1234", false));
    ASSERT_FALSE(kids.exit("0000", std::nullopt, std::nullopt));
    ASSERT_FALSE(kids.exit("0000", std::nullopt, std::nullopt));
    // The right PIN ends the run of wrong ones. If the count carried over, the next wrong PIN
    // would be the third and would lock.
    ASSERT_TRUE(kids.exit("1234", std::nullopt, std::nullopt));
    ASSERT_TRUE(kids.enter("1234", "1234", false));
    EXPECT_EQ(kids.exit("0000", std::nullopt, std::nullopt).error(), "That PIN is not right")
        << "three in a row, not three in all";
}

TEST_F(KidsModeTest, CommandLineStartLeavesThroughTheGateAndANewPin) {
    KidsMode kids = make();
    // There is no stored choice and no PIN, so a start from the command line can only be left
    // through the parent question.
    ASSERT_TRUE(kids.start(true));
    EXPECT_EQ(kids.status().exit_by, ExitBy::kGate);
    EXPECT_EQ(kids.exit("1234", "1234", std::nullopt).error(), "Answer the parent question first");
    EXPECT_EQ(kids.answer_gate(42).error(), "No parent question was asked");

    // Each question takes two numbers in turn: 7 and 9 give 63, 6 and 12 give 72, and 11 and 8
    // give 88. After that the queue is empty.
    numbers_ = {7, 9, 6, 12, 11, 8};
    const GateQuestion first = kids.ask_gate();
    EXPECT_EQ(first.a * first.b, 63);
    // A wrong answer uses up the question, so the right answer given afterwards finds none.
    EXPECT_EQ(kids.answer_gate(64).error(), "That answer is not right");
    EXPECT_EQ(kids.answer_gate(63).error(), "No parent question was asked")
        << "a wrong answer costs the question";
    const GateQuestion second = kids.ask_gate();
    EXPECT_EQ(second.a * second.b, 72);
    const GateQuestion third = kids.ask_gate();
    // Asking again replaced the 72 question with 11 times 8, so 72 is now wrong.
    EXPECT_EQ(kids.answer_gate(72).error(), "That answer is not right")
        << "only the newest question counts";
    (void)third;
    // The queue is empty, so both numbers come back as low. The answer 6 * 6 holds only while
    // kGateSmallest is 6.
    kids.ask_gate();
    ASSERT_TRUE(kids.answer_gate(6 * 6));
    // After the gate, leaving needs a new PIN typed twice, and a missing repeat counts as a
    // mismatch. These refusals do not use up the passed gate, because the exit below still
    // succeeds.
    EXPECT_EQ(kids.exit("12", "12", std::nullopt).error(), "The PIN must be exactly 4 digits");
    EXPECT_EQ(kids.exit("1234", "4321", std::nullopt).error(), "The two PINs do not match");
    EXPECT_EQ(kids.exit("1234", std::nullopt, std::nullopt).error(), "The two PINs do not match");
    // Passing true stores the new PIN's hash, which the lines below read back from disk.
    ASSERT_TRUE(kids.exit("8642", "8642", true));
    EXPECT_FALSE(kids.active());
    const StoredChoice stored = on_disk();
    ASSERT_TRUE(stored.pin);
    EXPECT_TRUE(pin_matches("8642", *stored.pin));
}

TEST_F(KidsModeTest, GateNumbersComeFromSixToTwelve) {
    // Default Options give no clock or random hook, so the mode makes its own draws. Both numbers
    // of 200 questions must stay within the range.
    KidsMode::Options options;
    options.pin_iterations = kTestIterations;
    KidsMode kids(options);
    for (int i = 0; i < 200; ++i) {
        const GateQuestion question = kids.ask_gate();
        ASSERT_GE(question.a, kGateSmallest);
        ASSERT_LE(question.a, kGateLargest);
        ASSERT_GE(question.b, kGateSmallest);
        ASSERT_LE(question.b, kGateLargest);
    }
}

TEST_F(KidsModeTest, AStoredChoiceStartsTheModeAndTheCommandLineAloneNeedsTheGate) {
    const auto hash = hash_pin("1122", kTestIterations);
    ASSERT_TRUE(hash);
    ASSERT_TRUE(save_stored_choice(file_, StoredChoice{true, *hash}));
    for (bool flag : {false, true}) {
        KidsMode kids = make();
        // A stored PIN always gives a PIN exit, whether or not the command-line flag is also set.
        EXPECT_TRUE(kids.start(flag));
        EXPECT_EQ(kids.status().exit_by, ExitBy::kPin) << flag;
    }
    ASSERT_TRUE(save_stored_choice(file_, StoredChoice{false, std::nullopt}));
    // A stored false with no PIN does not start the mode on its own.
    EXPECT_FALSE(make().start(false));
    test::write_file(file_, "garbage");
    KidsMode damaged = make();
    // The garbage file decodes to no choice, so the flag starts the mode as if nothing had been
    // stored.
    EXPECT_TRUE(damaged.start(true));
    EXPECT_EQ(damaged.status().exit_by, ExitBy::kGate) << "a damaged file gives no PIN";
}

TEST_F(KidsModeTest, RefusalsWhileOnAndNoneWhileOff) {
    KidsMode kids = make(false);
    // The lambda stands for the tab table: it gives a tab's current address, or nullopt for an
    // unknown tab.
    const auto addresses = [](const std::string& id) -> std::optional<std::string> {
        if (id == "tab-1")
            return "quorvex://games";
        if (id == "tab-2")
            return "quorvex://ai";
        return std::nullopt;
    };
    const struct {
        const char* name;
        nlohmann::json args;
        std::optional<std::string_view> refusal;
    } cases[] = {
        {"create_tab", {{"url", "quorvex://games"}}, std::nullopt},
        {"create_tab", {{"url", "app://localhost/games/snake.html"}}, std::nullopt},
        {"create_tab", {{"url", "quorvex://newtab"}}, kOnlyGamesError},
        {"create_tab", nlohmann::json::object(), kOnlyGamesError},
        {"create_tab", {{"url", nullptr}}, kOnlyGamesError},
        {"create_tab", {{"url", 5}}, kOnlyGamesError},
        {"navigate_tab", {{"url", "  quorvex://games "}}, std::nullopt},
        {"navigate_tab", {{"url", "example.com"}}, kOnlyGamesError},
        {"navigate_tab", {{"url", "https://example.com/"}}, kOnlyGamesError},
        {"navigate_tab", {{"url", "quorvex://ai"}}, kOnlyGamesError},
        {"switch_tab", {{"tabId", "tab-1"}}, std::nullopt},
        {"switch_tab", {{"tabId", "tab-2"}}, kOnlyGamesError},
        {"switch_tab", {{"tabId", "tab-9"}}, kOnlyGamesError},
        {"script_execute", {{"code", "1+1"}}, kNoScriptsError},
        {"shell.open", {{"url", "https://example.com/"}}, kNothingExternalError},
        {"shell.openDownloads", nlohmann::json::object(), kNothingExternalError},
        {"close_tab", {{"tabId", "tab-2"}}, std::nullopt},
        {"get_tabs", nlohmann::json::object(), std::nullopt},
        {"window.minimize", nlohmann::json::object(), std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.name) + " " + row.args.dump());
        // While the mode is off, no row is refused.
        EXPECT_EQ(kids.refusal(row.name, row.args, addresses), std::nullopt) << "while off";
    }
    ASSERT_TRUE(kids.enter("1234", "1234", false));
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.name) + " " + row.args.dump());
        // While it is on, create_tab and navigate_tab need a games address as a string, and
        // navigate_tab trims spaces first. switch_tab is judged by the target tab's address, so an
        // unknown tab is refused. Scripts and shell commands get their own errors, while closing,
        // listing and window commands pass.
        EXPECT_EQ(kids.refusal(row.name, row.args, addresses), row.refusal);
    }
}

TEST_F(KidsModeTest, WhatATabMayLoadWhileOn) {
    KidsMode kids = make(false);
    const struct {
        const char* uri;
        bool while_on;
    } cases[] = {
        {"app://localhost/games.html", true},
        {"app://localhost/games/maze-runner.html", true},
        {"about:blank", true},
        {"quorvex://games", false},
        {"app://localhost/newtab.html", false},
        {"app://localhost/index.html", false},
        {"https://example.com/", false},
        {"data:text/html,hi", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.uri);
        // While the mode is off, any address may load.
        EXPECT_TRUE(kids.may_load(row.uri));
    }
    ASSERT_TRUE(kids.enter("1234", "1234", false));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.uri);
        EXPECT_EQ(kids.may_load(row.uri), row.while_on);
    }
}

TEST_F(KidsModeTest, WrappedRowsAnswerTheRefusalWithoutRunningTheirHandler) {
    KidsMode kids = make(false);
    int ran = 0;
    std::vector<CommandRow> rows{
        {"script_execute", Runs::kCallingThread,
         [&ran](const nlohmann::json&) -> CommandResult {
             ++ran;
             return std::string("\"2\"");
         }},
    };
    // The wrapped table keeps its single row and wraps that row's handler.
    const auto wrapped = with_kids_rules(std::move(rows), kids, nullptr);
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped[0].handler({{"code", "1+1"}}, Caller{}), CommandResult("\"2\""));
    // While the mode is off, the handler runs and its own result comes back.
    EXPECT_EQ(ran, 1);
    ASSERT_TRUE(kids.enter("1234", "1234", false));
    EXPECT_EQ(wrapped[0].handler({{"code", "1+1"}}, Caller{}),
              CommandResult(std::unexpected(std::string(kNoScriptsError))));
    // While the mode is on, the refusal comes back as the row's error, and the count shows the
    // handler did not run.
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace quorvex::kids
