#include "core/key_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <future>

#include "temp_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeyMap = R"({"claude":"sk-ant-secret-1","gemini":"AIza-secret-2"})";

// A Secret Service that answers as it is told, and remembers what it was given.
class FakeSecrets final : public SecretBackend {
  public:
    enum class State { kEmpty, kHolding, kNoService, kRefusing };

    FakeSecrets(State state, std::string held = "") : state_(state), held_(std::move(held)) {}

    std::expected<std::optional<std::string>, SecretFault> lookup() override {
        switch (state_) {
            case State::kEmpty:
                return std::nullopt;
            case State::kHolding:
                return std::optional<std::string>(held_);
            case State::kNoService:
                return std::unexpected(no_service());
            case State::kRefusing:
                return std::unexpected(refusal());
        }
        return std::nullopt;
    }

    std::expected<void, SecretFault> store(std::string_view secret) override {
        if (state_ == State::kNoService) {
            return std::unexpected(no_service());
        }
        if (state_ == State::kRefusing) {
            return std::unexpected(refusal());
        }
        state_ = State::kHolding;
        held_ = secret;
        return {};
    }

    State state() const { return state_; }
    const std::string& held() const { return held_; }

  private:
    static SecretFault no_service() {
        return {SecretFault::Kind::kNoService, "The name org.freedesktop.secrets was not provided"};
    }
    static SecretFault refusal() { return {SecretFault::Kind::kRefused, "Prompt dismissed"}; }

    State state_;
    std::string held_;
};

using State = FakeSecrets::State;

class KeyStoreTest : public ::testing::Test {
  protected:
    test::TempDir folder{"quorvex-keys"};
    fs::path file = folder.path() / "quorvex-browser" / "qai_keys.json";

    // The store over a fake service in `state` (none at all for nullopt), and the fake itself.
    std::pair<std::unique_ptr<KeyStore>, FakeSecrets*> store_with(std::optional<State> state,
                                                                  std::string held = "") {
        if (!state) {
            return {std::make_unique<KeyStore>(nullptr, file), nullptr};
        }
        auto secrets = std::make_unique<FakeSecrets>(*state, std::move(held));
        FakeSecrets* seen = secrets.get();
        return {std::make_unique<KeyStore>(std::move(secrets), file), seen};
    }

    void leave_file(const std::string& text) {
        fs::create_directories(file.parent_path());
        test::write_file(file, text);
    }

    mode_t file_mode() {
        struct stat status {};
        EXPECT_EQ(::stat(file.c_str(), &status), 0);
        return status.st_mode & 07777;
    }
};

// Where the keys come from, and what the page is told about their protection, for every state
// of the Secret Service, with and without keys left in the file from a time without one.
TEST_F(KeyStoreTest, LoadReadsTheKeyringFirstAndSaysWhereTheKeysAre) {
    const std::string from_keyring = R"({"mistral":"m-key"})";
    const std::string from_file = R"({"chatgpt":"c-key"})";
    struct Case {
        const char* what;
        std::optional<State> service;
        bool file_left;
        std::optional<std::string> keys;  // nothing: no keys
        const char* protection;           // nullptr: the load fails
    };
    const Case cases[] = {
        {"keyring holds keys", State::kHolding, false, from_keyring, "keyring"},
        {"keyring holds keys, stale file too", State::kHolding, true, from_keyring, "keyring"},
        {"keyring empty", State::kEmpty, false, std::nullopt, "keyring"},
        {"keyring empty, keys in the file", State::kEmpty, true, from_file, "file"},
        {"no service, no file", State::kNoService, false, std::nullopt, "file"},
        {"no service, keys in the file", State::kNoService, true, from_file, "file"},
        {"service turned off, keys in the file", std::nullopt, true, from_file, "file"},
        {"keyring refuses", State::kRefusing, true, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(file, ignored);
        if (c.file_left) {
            leave_file(from_file);
        }
        auto [store, secrets] = store_with(c.service, from_keyring);
        const auto reading = store->load();
        if (c.protection == nullptr) {
            ASSERT_FALSE(reading.has_value());
            EXPECT_EQ(reading.error(),
                      "the desktop keyring did not give the keys: Prompt dismissed");
            continue;
        }
        ASSERT_TRUE(reading.has_value()) << reading.error();
        EXPECT_EQ(reading->keys, c.keys);
        EXPECT_EQ(protection_name(reading->protection), c.protection);
    }
}

TEST_F(KeyStoreTest, SavingToTheKeyringRemovesTheKeysLeftInTheFile) {
    leave_file(R"({"chatgpt":"old"})");
    auto [store, secrets] = store_with(State::kEmpty);
    const auto saved = store->save(kKeyMap);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(*saved, KeyProtection::kSecretService);
    EXPECT_EQ(secrets->held(), kKeyMap) << "the text is kept exactly, member order included";
    EXPECT_FALSE(fs::exists(file)) << "no copy in the clear stays behind";
    const auto reading = store->load();
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->keys, std::optional<std::string>(kKeyMap));
}

// Where no Secret Service runs the keys still save, into a file that only the user can read
// from the moment it exists, whatever the process's umask allows.
TEST_F(KeyStoreTest, WithoutAServiceTheKeysGoToAFileOnlyTheUserCanRead) {
    for (const std::optional<State> service :
         {std::optional<State>(State::kNoService), std::optional<State>()}) {
        SCOPED_TRACE(service ? "no service answers" : "service turned off");
        std::error_code ignored;
        fs::remove(file, ignored);
        const mode_t previous = ::umask(0);
        auto [store, secrets] = store_with(service);
        const auto saved = store->save(kKeyMap);
        ::umask(previous);
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_EQ(*saved, KeyProtection::kUserOnlyFile);
        EXPECT_EQ(test::read_file(file), kKeyMap);
        EXPECT_EQ(file_mode(), 0600u);
        EXPECT_EQ(test::names_in(file.parent_path()), std::set<std::string>{"qai_keys.json"});

        const auto emptied = store->save("{}");
        ASSERT_TRUE(emptied.has_value());
        EXPECT_EQ(test::read_file(file), "{}") << "an emptied map replaces the whole entry";
    }
}

TEST_F(KeyStoreTest, AKeyringThatRefusesKeepsTheKeysOutOfTheFile) {
    auto [store, secrets] = store_with(State::kRefusing);
    const auto saved = store->save(kKeyMap);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "the desktop keyring did not store the keys: Prompt dismissed");
    EXPECT_FALSE(fs::exists(file)) << "a refusal is no reason to keep keys in the clear";
}

TEST_F(KeyStoreTest, AFileMadeReadableByOthersIsMadePrivateAgainWhenRead) {
    leave_file(kKeyMap);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    auto [store, secrets] = store_with(State::kNoService);
    const auto reading = store->load();
    ASSERT_TRUE(reading.has_value()) << reading.error();
    EXPECT_EQ(reading->keys, std::optional<std::string>(kKeyMap));
    EXPECT_EQ(file_mode(), 0600u);
}

TEST_F(KeyStoreTest, OnlyKeyMapsAreSavedAndNoErrorRepeatsWhatWasSent) {
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"empty map", "{}", true},
        {"one key", R"({"gemini":"AIza-secret-2"})", true},
        {"an unknown id is the page's business", R"({"grok":"x"})", true},
        {"not JSON", "sk-ant-secret-1", false},
        {"an array", R"(["sk-ant-secret-1"])", false},
        {"a number as key", R"({"claude":12345678})", false},
        {"nested", R"({"claude":{"key":"sk-ant-secret-1"}})", false},
        {"too large", R"({"claude":")" + std::string(kKeyMapLimit, 'k') + R"("})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [store, secrets] = store_with(State::kEmpty);
        const auto saved = store->save(c.text);
        EXPECT_EQ(saved.has_value(), c.accepted);
        EXPECT_EQ(secrets->state(), c.accepted ? State::kHolding : State::kEmpty);
        if (!saved) {
            EXPECT_EQ(saved.error(), "the key map must be a JSON object of texts");
        }
    }
}

TEST_F(KeyStoreTest, AFileThatCannotBeWrittenIsReportedWithoutTheKeys) {
    // A file where the data folder should be: no one, not even root, can write below it.
    fs::create_directories(file.parent_path().parent_path());
    test::write_file(file.parent_path(), "in the way");
    auto [store, secrets] = store_with(State::kNoService);
    const auto saved = store->save(kKeyMap);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("the keys could not be saved: ")) << saved.error();
    EXPECT_EQ(saved.error().find("secret"), std::string::npos) << saved.error();
}

// The two operations through a dispatcher, as pages reach them: each answers only the pages it
// is for, in the shapes the pages read.
TEST_F(KeyStoreTest, OperationsAnswerTheirPagesOnly) {
    KeyStore store(std::make_unique<FakeSecrets>(State::kEmpty), file);
    WorkerPool pool(1);
    Dispatcher operations(key_store_rows(store), pool);
    const auto call = [&](std::string_view name, nlohmann::json args, const std::string& page) {
        std::promise<CommandResult> answered;
        auto future = answered.get_future();
        EXPECT_TRUE(operations.dispatch(
            name, std::move(args),
            [&answered](CommandResult result) { answered.set_value(std::move(result)); },
            Caller{"tab-1", page}));
        EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return future.get();
    };
    const nlohmann::json save_args = {{"keys", kKeyMap}};
    struct Case {
        const char* name;
        nlohmann::json args;
        std::string page;
        CommandResult expected;
    };
    const std::string loaded = nlohmann::json{{"keys", kKeyMap}, {"protection", "keyring"}}.dump();
    const Case cases[] = {
        {"keystore.load", {}, "ai.html", R"({"keys":null,"protection":"keyring"})"},
        {"keystore.save", save_args, "newtab.html",
         std::unexpected("keystore.save is only for the AI page")},
        {"keystore.save", save_args, "test.html",
         std::unexpected("keystore.save is only for the AI page")},
        {"keystore.save", save_args, "", std::unexpected("keystore.save is only for the AI page")},
        {"keystore.save",
         {{"keys", 5}},
         "ai.html",
         std::unexpected(
             "invalid args `keys` for command `keystore.save`: expected a string, found a number")},
        {"keystore.save", save_args, "ai.html", R"({"protection":"keyring"})"},
        {"keystore.load", {}, "ai.html", loaded},
        {"keystore.load", {}, "test.html", loaded},
        {"keystore.load",
         {},
         "games/snake.html",
         std::unexpected("keystore.load is only for the AI page and the self-test page")},
        {"keystore.load",
         {},
         "shell.html",
         std::unexpected("keystore.load is only for the AI page and the self-test page")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + c.page);
        EXPECT_EQ(call(c.name, c.args, c.page), c.expected);
    }
}

}  // namespace
}  // namespace quorvex
