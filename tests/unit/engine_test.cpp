/*
 * Tests the engine setting stored in engine.json. engine_config_path picks the file's location
 * from an EngineEnvironment. load_engine_config and decode_engine_config give either a well-formed
 * record or the defaults whole. save_engine_config writes the pretty text or fails, leaving the
 * old file and folder unchanged, and the status, switch and build-info commands answer as JSON
 * text. Most tests pass the path explicitly, but the last one lets the commands read
 * XDG_DATA_HOME. The Scoped helper classes change process-wide state (the umask, the file-size
 * limit with its signal, and that variable) and restore it when they go out of scope.
 */
#include "engine/engine_manager.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "temp_files.hpp"
#include "utf8_samples.hpp"

#include "engine/config.hpp"
#include "engine/paths.hpp"

namespace quorvex::engine {

// Failed comparisons show the record as it would be stored instead of its raw bytes.
void PrintTo(const EngineConfig& config, std::ostream* out) {
    *out << encode_engine_config(config);
}

namespace {

namespace fs = std::filesystem;

using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

// Yields 0 when stat fails. Comparing inodes before and after tells whether the file was replaced
// by a new one rather than left alone.
ino_t inode_of(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Save errors are compared with this text, so save_engine_config must report exactly the system
// message for the errno.
std::string os_error_text(int error_number) {
    return std::system_category().message(error_number);
}

// The value that every rejected or unreadable file must load as; its stored form is shown in the
// "defaults" save case.
const EngineConfig kDefaults{};

// ---- where the file lives ----

TEST(EnginePath, FollowsXdgThenHomeThenUserDatabase) {
    // Order of the rules: XDG_DATA_HOME is used only if it is non-empty and absolute, then HOME,
    // then the user database's home. When all of these fail, the path is relative to the current
    // folder. An empty HOME counts as unset.
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::string> user_database;
        const char* expected;
    };
    const Case cases[] = {
        {"XDG set", "/data/xdg", "/home/ada", "/home/db", "/data/xdg/quorvex-browser/engine.json"},
        {"XDG empty", "", "/home/ada", "/home/db",
         "/home/ada/.local/share/quorvex-browser/engine.json"},
        {"XDG relative", "relative/data", "/home/ada", "/home/db",
         "/home/ada/.local/share/quorvex-browser/engine.json"},
        {"XDG unset", std::nullopt, "/home/ada", "/home/db",
         "/home/ada/.local/share/quorvex-browser/engine.json"},
        {"HOME empty", std::nullopt, "", "/home/db",
         "/home/db/.local/share/quorvex-browser/engine.json"},
        {"HOME unset", std::nullopt, std::nullopt, "/home/db",
         "/home/db/.local/share/quorvex-browser/engine.json"},
        {"user database home empty", std::nullopt, "", "", "./quorvex-browser/engine.json"},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt,
         "./quorvex-browser/engine.json"},
    };
    for (const auto& c : cases) {
        // The user database is reached through a callable, so it is asked only when it is needed.
        const EngineEnvironment environment{
            .xdg_data_home = c.xdg,
            .home = c.home,
            .user_database_home = [&] { return c.user_database; },
        };
        EXPECT_EQ(engine_config_path(environment).string(), c.expected) << c.name;
    }
}

TEST(EnginePath, UserDatabaseIsNotAskedWhenHomeIsSet) {
    // Set only if the callable runs; with HOME present it must not run.
    bool asked = false;
    const EngineEnvironment environment{
        .xdg_data_home = std::nullopt,
        .home = "/home/ada",
        .user_database_home =
            [&] {
                asked = true;
                return std::optional<std::string>("/home/db");
            },
    };
    (void)engine_config_path(environment);
    EXPECT_FALSE(asked);
}

// ---- loading ----

constexpr const char* kFullRecord = R"({
  "active_engine": "webview",
  "independent_available": true,
  "webview_version": "17.4",
  "independent_version": "0.1"
})";

// Builds the config that kFullRecord stands for, leaving the active engine at its default,
// webview, and setting last_switched as given.
EngineConfig with_versions(std::optional<std::string> last_switched) {
    EngineConfig config;
    config.independent_available = true;
    config.webview_version = "17.4";
    config.independent_version = "0.1";
    config.last_switched = std::move(last_switched);
    return config;
}

TEST(EngineLoad, AcceptsOnlyAWellFormedRecord) {
    struct Case {
        const char* name;
        std::string contents;
        EngineConfig expected;
    };
    // The three fields every accepted record needs besides active_engine; cases append the rest
    // after a comma.
    const std::string fields =
        R"("independent_available":true,"webview_version":"17.4","independent_version":"0.1")";
    const Case cases[] = {
        {"all required fields, no last_switched", kFullRecord, with_versions(std::nullopt)},
        {"last_switched null", "{" + fields + R"(,"active_engine":"webview","last_switched":null})",
         with_versions(std::nullopt)},
        {"last_switched text",
         "{" + fields +
             R"(,"active_engine":"webview","last_switched":"2026-03-01T08:05:09+00:00"})",
         with_versions("2026-03-01T08:05:09+00:00")},
        {"extra key, keys in another order, white space after",
         R"({"theme":{"dark":true},"webview_version":"17.4","active_engine":"webview",)"
         R"("independent_version":"0.1","independent_available":true} )"
         "\n\t\r\n",
         with_versions(std::nullopt)},
        {"text outside ASCII",
         R"({"active_engine":"webview","independent_available":false,)"
         R"("webview_version":"s\u00e9rie \u2014 2","independent_version":"é"})",
         [] {
             EngineConfig config;
             config.webview_version = "s\xC3\xA9rie \xE2\x80\x94 2";
             config.independent_version = "\xC3\xA9";
             return config;
         }()},
        // This build cannot run the alternative engine, so a file that selects it is read as the
        // web view with the alternative marked unavailable; the versions are kept.
        {"independent selected", "{" + fields + R"(,"active_engine":"independent"})",
         [] {
             EngineConfig config = with_versions(std::nullopt);
             // The versions are kept, but the alternative is reported as unavailable.
             config.independent_available = false;
             return config;
         }()},
        {"independent_available missing",
         R"({"active_engine":"webview","webview_version":"17.4","independent_version":"0.1"})",
         kDefaults},
        {"unknown engine id", "{" + fields + R"(,"active_engine":"gecko"})", kDefaults},
        {"engine id in another case", "{" + fields + R"(,"active_engine":"WebView"})", kDefaults},
        {"boolean written as text",
         R"({"active_engine":"webview","independent_available":"true","webview_version":"17.4",)"
         R"("independent_version":"0.1"})",
         kDefaults},
        {"version written as number",
         R"({"active_engine":"webview","independent_available":true,"webview_version":17.4,)"
         R"("independent_version":"0.1"})",
         kDefaults},
        {"last_switched a number",
         "{" + fields + R"(,"active_engine":"webview","last_switched":5})", kDefaults},
        {"repeated key", "{" + fields + R"(,"active_engine":"webview","webview_version":"18"})",
         kDefaults},
        {"invalid JSON", R"({"active_engine":"webview",)", kDefaults},
        {"trailing garbage", std::string(kFullRecord) + "x", kDefaults},
        {"second object after the first", std::string(kFullRecord) + "{}", kDefaults},
        {"comment after the object", std::string(kFullRecord) + " // note", kDefaults},
        {"array at top level", "[" + std::string(kFullRecord) + "]", kDefaults},
        {"byte order mark", "\xEF\xBB\xBF" + std::string(kFullRecord), kDefaults},
        {"invalid UTF-8 inside a value",
         R"({"active_engine":"webview","independent_available":true,)"
         "\"webview_version\":\"17.4\xFF\",\"independent_version\":\"0.1\"}",
         kDefaults},
        {"invalid UTF-8 outside the object", std::string(kFullRecord) + "\n\xC0\xAF", kDefaults},
        {"empty file", "", kDefaults},
    };
    TempDir dir;
    // One path is rewritten for every case.
    const fs::path path = dir.path() / "engine.json";
    for (const auto& c : cases) {
        write_file(path, c.contents);
        EXPECT_EQ(load_engine_config(path), c.expected) << c.name;
    }
}

TEST(EngineLoad, AnythingButAReadableRegularFileGivesDefaults) {
    TempDir dir;
    // A missing file and a missing folder both give the defaults rather than an error.
    EXPECT_EQ(load_engine_config(dir.path() / "missing.json"), kDefaults);
    EXPECT_EQ(load_engine_config(dir.path() / "no-folder" / "engine.json"), kDefaults);

    const fs::path folder = dir.path() / "folder.json";
    fs::create_directory(folder);
    EXPECT_EQ(load_engine_config(folder), kDefaults);

    // Opening a pipe for reading waits for a writer; the load must not.
    const fs::path pipe = dir.path() / "pipe.json";
    // mkfifo creates the named pipe, and no process ever opens it for writing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(load_engine_config(pipe), kDefaults);
}

// A valid setting takes a few hundred bytes. A file larger than any valid one is damaged and is
// not read at all: the commands that load it run on the main thread, and a file of gigabytes
// would otherwise freeze the interface while it filled the memory.
TEST(EngineLoad, FilesLargerThanAnyValidSettingAreDamaged) {
    struct Case {
        const char* name;
        std::uintmax_t size;  // the record, then white space (or a hole) up to this size
        bool sparse;
        EngineConfig expected;
    };
    // Padding with spaces right up to kLargestEngineFile still loads, since white space after the
    // object is allowed; one byte more is refused unread.
    const Case cases[] = {
        {"padded to the limit", kLargestEngineFile, false, with_versions(std::nullopt)},
        {"one byte over the limit", kLargestEngineFile + 1, false, kDefaults},
        {"three gigabytes", std::uintmax_t{3} << 30, true, kDefaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "engine.json";
        const std::string record = kFullRecord;
        // The sparse case writes only the record and then extends the file with a hole, so the
        // test never writes three gigabytes. The padded cases fill with spaces up to the exact
        // size.
        write_file(path, c.sparse ? record : record + std::string(c.size - record.size(), ' '));
        if (c.sparse) {
            fs::resize_file(path, c.size);
        }
        // Confirms that the file really has the size the case claims before the load runs.
        EXPECT_EQ(fs::file_size(path), c.size);
        EXPECT_EQ(load_engine_config(path), c.expected);
    }
}

// The JSON parser itself refuses malformed UTF-8 wherever it stands, in a value or in a key, so
// the setting needs no check of its own; well-formed text in the same places is kept.
TEST(EngineLoad, MalformedUtf8AnywhereGivesDefaults) {
    // Each sample comes with a flag saying whether it is well-formed UTF-8.
    for (const auto& [bytes, valid] : test::kUtf8Samples) {
        SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
        const std::string in_value = R"({"active_engine":"webview","independent_available":true,)"
                                     R"("independent_version":"0.1","webview_version":")" +
                                     std::string(bytes) + "\"}";
        EngineConfig kept = with_versions(std::nullopt);
        kept.webview_version = bytes;
        // A well-formed sample must come back byte for byte as the version.
        EXPECT_EQ(decode_engine_config(in_value), valid ? kept : kDefaults);

        // substr(1) drops kFullRecord's opening brace, so the sample becomes an extra first key
        // with value 1 in front of the full record. Unknown keys are ignored, so only malformed
        // bytes can change the result.
        const std::string in_key =
            "{\"" + std::string(bytes) + "\":1," + std::string(kFullRecord).substr(1);
        EXPECT_EQ(decode_engine_config(in_key), valid ? with_versions(std::nullopt) : kDefaults);
    }
}

// ---- saving ----

TEST(EngineSave, WritesThePrettyRecordAndReadsItBack) {
    struct Case {
        const char* name;
        EngineConfig config;
        const char* expected;
    };
    // Two-space indent, fixed key order, last_switched written as null when absent, and no newline
    // after the closing brace.
    const Case cases[] = {
        {"with last_switched", with_versions("2026-03-01T08:05:09.250+00:00"),
         "{\n"
         "  \"active_engine\": \"webview\",\n"
         "  \"independent_available\": true,\n"
         "  \"webview_version\": \"17.4\",\n"
         "  \"independent_version\": \"0.1\",\n"
         "  \"last_switched\": \"2026-03-01T08:05:09.250+00:00\"\n"
         "}"},
        {"defaults", kDefaults,
         "{\n"
         "  \"active_engine\": \"webview\",\n"
         "  \"independent_available\": false,\n"
         "  \"webview_version\": \"system\",\n"
         "  \"independent_version\": \"not compiled\",\n"
         "  \"last_switched\": null\n"
         "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "engine.json";
        const auto saved = save_engine_config(path, c.config);
        EXPECT_TRUE(saved.has_value()) << c.name << ": " << saved.error();
        if (!saved.has_value()) {
            continue;
        }
        EXPECT_EQ(read_file(path), c.expected) << c.name;
        EXPECT_EQ(load_engine_config(path), c.config) << c.name;
        // Only engine.json may remain in the folder, so no temporary file is left after a save.
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"engine.json"}) << c.name;
    }
}

TEST(EngineSave, ReplacesALongerFileWholly) {
    TempDir dir;
    const fs::path path = dir.path() / "engine.json";
    // The old file is longer than the new text, so a save that wrote over it in place without
    // cutting it would leave its tail behind.
    write_file(path, std::string(4096, ' ') + kFullRecord);
    ASSERT_TRUE(save_engine_config(path, kDefaults).has_value());
    // The saved text must equal encode_engine_config's output exactly.
    EXPECT_EQ(read_file(path), encode_engine_config(kDefaults));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"engine.json"});
}

// Sets the process umask for one scope.
class ScopedUmask {
  public:
    // umask returns the mask it replaces, which the destructor puts back. Copying is deleted so
    // that the mask is restored only once.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(previous_); }

  private:
    mode_t previous_;
};

TEST(EngineSave, CreatesMissingFoldersAndHonoursTheUmask) {
    TempDir dir;
    const fs::path path = dir.path() / "a" / "b" / "quorvex-browser" / "engine.json";
    {
        // Under 022 the file must be 0644, and every folder the save makes, from the innermost to
        // the outermost new one, must be 0755.
        const ScopedUmask umask(022);
        ASSERT_TRUE(save_engine_config(path, kDefaults).has_value());
    }
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(dir.path() / "a").permissions(), fs::perms(0755));
}

// Caps the size of files this process may write, for one scope. The signal the kernel sends on
// reaching the cap is ignored, so the write fails with EFBIG instead of ending the process.
class ScopedFileSizeLimit {
  public:
    // Only the soft limit is lowered and the hard one kept, so the destructor can raise it back
    // without privilege.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_limit_);
        // signal returns the handler being replaced, which is kept for the destructor.
        previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_limit_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_limit_);
        ::signal(SIGXFSZ, previous_handler_);
    }

  private:
    rlimit previous_limit_{};
    sighandler_t previous_handler_;
};

TEST(EngineSave, FailureLeavesTheOldFileWholeAndNoTemporaryBehind) {
    const std::string old_contents = kFullRecord;
    struct Case {
        const char* name;
        int expected_errno;
        // Prepares `folder` and answers the path to save to.
        std::function<fs::path(const fs::path& folder)> arrange;
    };
    // Each case makes the save fail in a known way: a parent that is a file, a target that is a
    // non-empty folder, or a size cap below the record's length.
    const Case cases[] = {
        {"a folder on the way is a regular file", ENOTDIR,
         [&](const fs::path& folder) {
             write_file(folder / "quorvex-browser", old_contents);
             return folder / "quorvex-browser" / "engine.json";
         }},
        {"the target is a folder", EISDIR,
         [](const fs::path& folder) {
             fs::create_directories(folder / "engine.json" / "inside");
             return folder / "engine.json";
         }},
        {"the disk refuses the data part-way", EFBIG,
         [&](const fs::path& folder) {
             write_file(folder / "engine.json", old_contents);
             return folder / "engine.json";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // names_before is taken after arranging, so any name the save leaves behind, such as a
        // temporary file, shows up as a difference.
        const fs::path path = c.arrange(dir.path());
        const std::set<std::string> names_before = names_in(dir.path());
        std::expected<void, std::string> saved;
        {
            // The cap is set only for the EFBIG case and lives in this inner block, so it is
            // lifted before the checks read files and before TempDir cleans up.
            const bool limit_size = c.expected_errno == EFBIG;
            std::optional<ScopedFileSizeLimit> limit;
            if (limit_size) {
                // Ten bytes is far less than the record, so the write fails after it has begun.
                limit.emplace(10);
            }
            saved = save_engine_config(path, with_versions("2026-03-01T08:05:09+00:00"));
        }
        EXPECT_FALSE(saved.has_value()) << c.name;
        if (saved.has_value()) {
            continue;
        }
        EXPECT_EQ(saved.error(), os_error_text(c.expected_errno)) << c.name;
        EXPECT_EQ(names_in(dir.path()), names_before) << c.name;
        // Whatever stood at the path before must be unchanged: either the old record, or the
        // folder with only its "inside" entry.
        if (fs::is_regular_file(path)) {
            EXPECT_EQ(read_file(path), old_contents) << c.name;
        }
        if (fs::is_directory(path)) {
            EXPECT_EQ(names_in(path), std::set<std::string>{"inside"}) << c.name;
        }
    }
}

TEST(EngineSave, ReadOnlyFolderReportsPermissionDenied) {
    // The superuser ignores folder permissions, so the save would succeed.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    }
    TempDir dir;
    const fs::path path = dir.path() / "engine.json";
    write_file(path, kFullRecord);
    // Only the folder is made read-only. Its permissions are restored before any ASSERT, so
    // TempDir can still delete it.
    fs::permissions(dir.path(), fs::perms(0555));
    const auto saved = save_engine_config(path, kDefaults);
    fs::permissions(dir.path(), fs::perms(0755));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), os_error_text(EACCES));
    EXPECT_EQ(read_file(path), kFullRecord);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"engine.json"});
}

// ---- status ----

// The status as the page sees it: the command's value is a string holding the JSON of the
// status object, parsed here with its key order kept.
nlohmann::ordered_json status_object(const CommandResult& result) {
    EXPECT_TRUE(result.has_value());
    const auto outer = nlohmann::json::parse(*result);
    EXPECT_TRUE(outer.is_string()) << *result;
    // Only the inner parse uses ordered_json, which keeps keys in the order written, so keys_of
    // reports the order the command produced.
    return nlohmann::ordered_json::parse(outer.get<std::string>());
}

std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

TEST(EngineStatus, WithoutAFileReportsTheDefaults) {
    TempDir dir;
    const auto status = status_object(engine_status_at(dir.path() / "engine.json"));
    // Keys come in alphabetical order, both at the top level and in each engine entry.
    EXPECT_EQ(keys_of(status),
              (std::vector<std::string>{"active", "engines", "independent_available",
                                        "independent_compiled", "independent_version",
                                        "last_switched", "webview_version"}));
    EXPECT_EQ(status["active"], "webview");
    EXPECT_EQ(status["independent_available"], false);
    EXPECT_EQ(status["independent_compiled"], false);
    EXPECT_EQ(status["independent_version"], "not compiled");
    EXPECT_TRUE(status["last_switched"].is_null());
    EXPECT_EQ(status["webview_version"], "system");

    const auto& engines = status["engines"];
    // Exactly two entries: the web view first, then the alternative engine.
    ASSERT_EQ(engines.size(), 2u);
    const std::vector<std::string> entry_keys{"compatibility", "description", "id",
                                              "independence",  "name",        "recommended",
                                              "speed",         "status"};
    EXPECT_EQ(keys_of(engines[0]), entry_keys);
    EXPECT_EQ(keys_of(engines[1]), entry_keys);

    const auto& webview = engines[0];
    EXPECT_EQ(webview["id"], "webview");
    EXPECT_EQ(webview["status"], "active");
    EXPECT_EQ(webview["compatibility"], "100%");
    EXPECT_EQ(webview["speed"], "fast");
    EXPECT_EQ(webview["independence"], "Uses Microsoft/Apple engine");
    EXPECT_EQ(webview["recommended"], true);
    EXPECT_EQ(webview["description"],
              "Uses system browser engine \xE2\x80\x94 WebView2 on Windows, WebKit on "
              "macOS/Linux. 100% website compatibility. Every site works perfectly.");
    EXPECT_FALSE(webview["name"].get<std::string>().empty());

    const auto& independent = engines[1];
    EXPECT_EQ(independent["id"], "independent");
    // In this build the alternative is not compiled, so its status says so and it is not
    // recommended.
    EXPECT_EQ(independent["status"], "not_compiled");
    EXPECT_EQ(independent["compatibility"], "70-80%");
    EXPECT_EQ(independent["speed"], "fast");
    EXPECT_EQ(independent["recommended"], false);
    EXPECT_FALSE(independent["name"].get<std::string>().empty());
    EXPECT_FALSE(independent["description"].get<std::string>().empty());
    EXPECT_FALSE(independent["independence"].get<std::string>().empty());
}

TEST(EngineStatus, ReportsTheStoredFigures) {
    TempDir dir;
    const fs::path path = dir.path() / "engine.json";
    // std::expected with a void value converts to true on success.
    ASSERT_TRUE(save_engine_config(path, with_versions("2026-03-01T08:05:09+00:00")));
    const auto status = status_object(engine_status_at(path));
    EXPECT_EQ(status["active"], "webview");
    EXPECT_EQ(status["independent_available"], true);
    EXPECT_EQ(status["independent_version"], "0.1");
    EXPECT_EQ(status["webview_version"], "17.4");
    EXPECT_EQ(status["last_switched"], "2026-03-01T08:05:09+00:00");
    EXPECT_EQ(status["engines"][0]["status"], "active");
}

// ---- switching ----

TEST(EngineSwitch, AnswersByEngineIdAndNeverRewritesTheFile) {
    struct Case {
        const char* id;
        std::optional<std::string> answer;
        // For rejections: the whole error text, or a part of it that must appear.
        std::optional<std::string> exact_error;
        std::optional<std::string> error_mentions;
    };
    // Only "webview" succeeds, as a no-op that needs no restart, and "independent" is refused with
    // a message naming the build option. Any other text gives "Unknown: " followed by the id
    // exactly; this includes ids that differ only in case or by a trailing space, and the empty
    // id.
    const Case cases[] = {
        {"webview", R"({"restart_required":false,"switched":false})", {}, {}},
        {"independent", {}, {}, "QUORVEX_WITH_INDEPENDENT_ENGINE"},
        {"Webview", {}, "Unknown: Webview", {}},
        {"independent ", {}, "Unknown: independent ", {}},
        {"", {}, "Unknown: ", {}},
    };
    const std::string stored = kFullRecord;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("engine id \"") + c.id + "\"");
        TempDir without_file;
        // missing has no file and not even its quorvex-browser folder; switching must create
        // neither.
        const fs::path missing = without_file.path() / "quorvex-browser" / "engine.json";
        TempDir with_file;
        const fs::path present = with_file.path() / "engine.json";
        write_file(present, stored);
        // Taken before switching, so the check below also catches a rewrite that leaves the same
        // text.
        const ino_t inode = inode_of(present);

        // Each id is tried both without a file and with one, and must give the same answer both
        // times.
        for (const fs::path& path : {missing, present}) {
            SCOPED_TRACE(path == missing ? "without a file" : "with a file");
            const CommandResult result = switch_engine_at(path, c.id);
            if (c.answer) {
                EXPECT_TRUE(result.has_value()) << c.id << ": " << result.error();
                if (result.has_value()) {
                    EXPECT_EQ(*result, *c.answer) << c.id;
                }
                continue;
            }
            EXPECT_FALSE(result.has_value()) << c.id << ": " << *result;
            if (result.has_value()) {
                continue;
            }
            if (c.exact_error) {
                EXPECT_EQ(result.error(), *c.exact_error);
            }
            if (c.error_mentions) {
                EXPECT_NE(result.error().find(*c.error_mentions), std::string::npos)
                    << c.id << ": " << result.error();
            }
        }
        // Switching created nothing in the empty folder.
        EXPECT_TRUE(names_in(without_file.path()).empty()) << c.id;
        // Same text and same inode: saving even identical text would have replaced the inode.
        EXPECT_EQ(read_file(present), stored) << c.id;
        EXPECT_EQ(inode_of(present), inode) << c.id;
    }
}

TEST(EngineSwitch, CommandNeedsAnEngineId) {
    // An argument object without engineId is refused, and the message names both the missing key
    // and the command.
    const CommandResult result = switch_engine_command(nlohmann::json::object());
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("engineId"), std::string::npos) << result.error();
    EXPECT_NE(result.error().find("switch_engine"), std::string::npos) << result.error();
}

// ---- the commands in this process's environment ----

// Points XDG_DATA_HOME somewhere else for one scope, so that the command handlers, which read
// the real environment, work inside a temporary folder.
class ScopedDataHome {
  public:
    // The old value is copied, since the pointer from getenv may not survive setenv. The
    // destructor restores the value or, if there was none, unsets the variable.
    explicit ScopedDataHome(const fs::path& folder) {
        if (const char* value = std::getenv("XDG_DATA_HOME")) {
            previous_ = value;
        }
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;
    ~ScopedDataHome() {
        if (previous_) {
            ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

  private:
    std::optional<std::string> previous_;
};

TEST(EngineCommands, UseTheFileOfTheProcessEnvironment) {
    TempDir dir;
    const ScopedDataHome data_home(dir.path());
    // The file the commands should use under the changed XDG_DATA_HOME, following the path rules
    // tested above.
    const fs::path path = dir.path() / "quorvex-browser" / "engine.json";
    const std::string build_info = R"({"build_type":"release","independent_compiled":false})";

    // Build info is fixed text, the same before and after a file exists.
    EXPECT_EQ(get_engine_build_info_command(nlohmann::json::object()), build_info);
    EXPECT_EQ(status_object(get_engine_status_command(nlohmann::json::object()))["webview_version"],
              "system");
    EXPECT_EQ(switch_engine_command({{"engineId", "webview"}}),
              R"({"restart_required":false,"switched":false})");
    // Neither the status query nor the switch writes the file.
    EXPECT_FALSE(fs::exists(path));

    // Once a file exists, the status command reports the stored version instead of the default.
    ASSERT_TRUE(save_engine_config(path, with_versions(std::nullopt)));
    EXPECT_EQ(status_object(get_engine_status_command(nlohmann::json::object()))["webview_version"],
              "17.4");
    EXPECT_EQ(get_engine_build_info_command(nlohmann::json::object()), build_info);
}

}  // namespace
}  // namespace quorvex::engine
