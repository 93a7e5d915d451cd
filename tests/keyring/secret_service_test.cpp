// The AI page's keys against a real Secret Service (SecretServiceTest) and where none runs
// (NoSecretServiceTest), each on a private session bus set up by run_with_keyring.sh.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "page_test.hpp"
#include "platform/secret_service.hpp"

namespace quorvex::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kAiPageUrl = "app://localhost/ai.html";
constexpr const char* kKey = "AIza-keyring-test-Q7v3Xw9LmB2";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// The key as it could sit on disk: as UTF-8 text, or as UTF-16 the way WebKit keeps page
// storage.
std::vector<std::string> spellings_of(const std::string& key) {
    std::string utf16;
    for (const char c : key) {
        utf16 += c;
        utf16 += '\0';
    }
    return {key, utf16};
}

// Every file below `folder` that holds the key in any of its spellings.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& key) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        const std::string contents = read_file(it->path());
        for (const std::string& spelling : spellings_of(key)) {
            if (contents.find(spelling) != std::string::npos) {
                found.push_back(it->path().string());
                break;
            }
        }
    }
    return found;
}

class KeyringPageTest : public PageTest {
  protected:
    std::string ai;

    void start_on_ai_page() {
        use_secret_service_ = true;
        start();
        ASSERT_NE(wait_for_page("main", "app://localhost/shell.html"), nullptr);
        const auto created = invoke("main", "create_tab", {{"url", "quorvex://ai"}});
        ASSERT_TRUE(created.has_value()) << created.error();
        ai = (*created)["id"].get<std::string>();
        ASSERT_NE(wait_for_page(ai, kAiPageUrl), nullptr);
    }

    json page(const std::string& body) {
        auto result = eval(ai, body, 30s);
        EXPECT_TRUE(result.has_value()) << body << ": " << result.error();
        return result.value_or(json());
    }

    // Opens the settings view afresh and answers the Gemini key field and the protection line.
    json settings() {
        return page(R"JS(
            hideStg();
            await showStg();
            return [document.querySelector('[data-k=gemini]').value,
                    document.getElementById('stg-prot').className,
                    document.getElementById('stg-prot').textContent];)JS");
    }

    void save_gemini_key(const std::string& key) {
        ASSERT_EQ(page("await showStg(); document.querySelector('[data-k=gemini]').value = " +
                       json(key).dump() + "; await saveStg(); return true;"),
                  true);
    }

    // The folders this test process gave the browser for its data, cache and configuration.
    static std::vector<fs::path> browser_folders() {
        std::vector<fs::path> folders;
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            if (const char* value = std::getenv(name); value != nullptr) {
                folders.emplace_back(value);
            }
        }
        return folders;
    }
};

class SecretServiceTest : public KeyringPageTest {
  protected:
    void SetUp() override {
        if (const char* reason = std::getenv("QUORVEX_TEST_KEYRING_UNAVAILABLE")) {
            GTEST_SKIP() << "no Secret Service could be started here: " << reason;
        }
        ASSERT_STREQ(std::getenv("QUORVEX_TEST_PRIVATE_KEYRING"), "1")
            << "run this test through tests/keyring/run_with_keyring.sh, which gives it a "
               "keyring of its own instead of the user's";
        // The keyring is this process's own and outlives each test: every test starts without
        // the entry.
        g_autoptr(GError) error = nullptr;
        secret_password_clear_sync(platform::key_store_schema(), nullptr, &error, "entry",
                                   "qai_keys", nullptr);
        ASSERT_EQ(error, nullptr) << error->message;
        start_on_ai_page();
    }
};

// A key saved in the settings view goes to the Secret Service: it is there, it comes back when
// the view is opened again and after a restart, and no file of the browser holds it.
TEST_F(SecretServiceTest, SavedKeyLivesInTheKeyringAndInNoFileOfTheBrowser) {
    const json before = settings();
    EXPECT_EQ(before[0], "");
    EXPECT_EQ(before[1], "stg-prot keyring") << before[2];

    save_gemini_key("  " + std::string(kKey) + "  ");
    g_autoptr(GError) error = nullptr;
    gchar* stored = secret_password_lookup_sync(platform::key_store_schema(), nullptr, &error,
                                                "entry", "qai_keys", nullptr);
    ASSERT_NE(stored, nullptr) << (error != nullptr ? error->message : "no item");
    EXPECT_EQ(json::parse(stored), (json{{"gemini", kKey}}));
    secret_password_free(stored);
    EXPECT_FALSE(fs::exists(browser().keys().fallback_file()));

    const json reopened = settings();
    EXPECT_EQ(reopened[0], kKey) << "the view shows the saved key again";
    EXPECT_EQ(reopened[1], "stg-prot keyring");
    EXPECT_NE(reopened[2].get<std::string>().find("keyring"), std::string::npos);

    browser_.reset();
    pump_for(500ms);
    start_on_ai_page();
    EXPECT_EQ(settings()[0], kKey) << "the key outlives the browser";

    // Whatever the engine and the host wrote, including page storage, is on disk once the
    // browser is gone.
    browser_.reset();
    pump_for(1s);
    for (const fs::path& folder : browser_folders()) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(files_holding(folder, kKey), std::vector<std::string>{});
    }
    // The keyring keeps it encrypted.
    if (const char* keyrings = std::getenv("QUORVEX_TEST_KEYRING_DIR")) {
        EXPECT_TRUE(fs::exists(fs::path(keyrings) / "login.keyring"));
        EXPECT_EQ(files_holding(keyrings, kKey), std::vector<std::string>{});
    }
}

// Keys saved where no Secret Service ran move into the keyring at the next save, and their file
// goes.
TEST_F(SecretServiceTest, KeysLeftInTheFileMoveIntoTheKeyringAtTheNextSave) {
    const fs::path file = browser().keys().fallback_file();
    fs::create_directories(file.parent_path());
    std::ofstream(file) << json{{"gemini", kKey}}.dump();
    const json read = settings();
    EXPECT_EQ(read[0], kKey);
    EXPECT_EQ(read[1], "stg-prot file") << "the view says where the keys are now";

    ASSERT_EQ(page("await saveStg(); return true;"), true);
    EXPECT_FALSE(fs::exists(file));
    const json moved = settings();
    EXPECT_EQ(moved[0], kKey);
    EXPECT_EQ(moved[1], "stg-prot keyring");
}

class NoSecretServiceTest : public KeyringPageTest {
  protected:
    void SetUp() override {
        ASSERT_STREQ(std::getenv("QUORVEX_TEST_NO_SECRET_SERVICE"), "1")
            << "run this test through tests/keyring/run_with_keyring.sh --without-service, "
               "which gives it a session bus without a Secret Service";
        start_on_ai_page();
    }
};

// Without any Secret Service saving still works, into a file that only the user can read, and
// the settings view says so in plain words.
TEST_F(NoSecretServiceTest, KeysGoToAUserOnlyFileAndTheViewSaysSo) {
    const json before = settings();
    EXPECT_EQ(before[1], "stg-prot file");
    EXPECT_NE(before[2].get<std::string>().find("not encrypted"), std::string::npos) << before[2];

    save_gemini_key(kKey);
    const fs::path file = browser().keys().fallback_file();
    EXPECT_EQ(json::parse(read_file(file), nullptr, false), (json{{"gemini", kKey}}));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(settings()[0], kKey);
}

}  // namespace
}  // namespace quorvex::test
