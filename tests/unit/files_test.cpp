#include "core/files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "temp_files.hpp"

namespace quorvex::files {
namespace {

namespace fs = std::filesystem;

using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

// Bytes of every value in an order that no off-by-one in chunked reading can reproduce.
std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::mt19937 random(7);
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// Whether the reading end of a pipe sees its writing end closed, without waiting.
bool writer_closed(int read_end) {
    pollfd watched{read_end, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP) != 0;
}

// A descriptor's owner is observed through the other end of a pipe: the reading end reports a
// hang-up exactly when every owner of the writing end has closed it. Descriptor numbers alone
// would prove nothing, because another thread may reuse a closed number at once.
TEST(FilesUniqueFd, ClosesExactlyWhenItsLastOwnerGoes) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd read_end(ends[0]);
    {
        UniqueFd first(ends[1]);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), ends[1]);
        UniqueFd third;
        third = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_FALSE(writer_closed(read_end.get())) << "a move closed the descriptor";
    }
    EXPECT_TRUE(writer_closed(read_end.get()));
}

TEST(FilesUniqueFd, ResetAndCloseCheckedCloseWhatWasHeld) {
    const std::function<void(UniqueFd&)> ways_to_close[] = {
        [](UniqueFd& fd) { fd.reset(); },
        [](UniqueFd& fd) { EXPECT_TRUE(fd.close_checked().has_value()); },
        [](UniqueFd& fd) { fd = UniqueFd(); },
    };
    int index = 0;
    for (const auto& close : ways_to_close) {
        SCOPED_TRACE(index++);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const UniqueFd read_end(ends[0]);
        UniqueFd write_end(ends[1]);
        close(write_end);
        EXPECT_TRUE(writer_closed(read_end.get()));
        EXPECT_FALSE(write_end);
    }
}

TEST(FilesRead, WholeRegularFilesOnly) {
    struct Case {
        const char* name;
        // Prepares the folder and answers the path to read.
        std::function<fs::path(const fs::path& folder)> arrange;
        std::expected<std::string, std::string> expected;
    };
    const std::string large = random_bytes(3 * 1024 * 1024 + 17);
    const std::string with_nul("a\0b\n", 4);
    const Case cases[] = {
        {"empty file",
         [](const fs::path& folder) {
             write_file(folder / "empty", "");
             return folder / "empty";
         },
         std::string()},
        {"bytes of every value",
         [&](const fs::path& folder) {
             write_file(folder / "nul", with_nul);
             return folder / "nul";
         },
         with_nul},
        {"file larger than many reads",
         [&](const fs::path& folder) {
             write_file(folder / "large", large);
             return folder / "large";
         },
         large},
        {"link to a regular file",
         [](const fs::path& folder) {
             write_file(folder / "target", "linked");
             fs::create_symlink(folder / "target", folder / "link");
             return folder / "link";
         },
         std::string("linked")},
        {"missing file", [](const fs::path& folder) { return folder / "missing"; },
         std::unexpected(os_error_text(ENOENT))},
        {"missing folder", [](const fs::path& folder) { return folder / "no" / "file"; },
         std::unexpected(os_error_text(ENOENT))},
        {"folder",
         [](const fs::path& folder) {
             fs::create_directory(folder / "folder");
             return folder / "folder";
         },
         std::unexpected(std::string("not a regular file"))},
        // Opening a pipe for reading waits for a writer; the read must not.
        {"pipe",
         [](const fs::path& folder) {
             EXPECT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
             return folder / "pipe";
         },
         std::unexpected(std::string("not a regular file"))},
        {"device", [](const fs::path&) { return fs::path("/dev/zero"); },
         std::unexpected(std::string("not a regular file"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto contents = read_whole_file(c.arrange(dir.path()));
        EXPECT_EQ(contents.has_value(), c.expected.has_value());
        if (contents.has_value() && c.expected.has_value()) {
            EXPECT_TRUE(*contents == *c.expected) << contents->size() << " bytes read";
        } else if (!contents.has_value() && !c.expected.has_value()) {
            EXPECT_EQ(contents.error(), c.expected.error());
        }
    }
}

// procfs files report a size of zero, so only reading to the end finds their text.
TEST(FilesRead, ProcfsFilesAreReadToTheEnd) {
    const auto meminfo = read_whole_file(fs::path("/proc/meminfo"));
    ASSERT_TRUE(meminfo.has_value()) << meminfo.error();
    EXPECT_TRUE(meminfo->starts_with("MemTotal:")) << *meminfo;
    EXPECT_TRUE(meminfo->ends_with("\n"));
}

TEST(FilesRead, SizeLimitCountsEveryByteFromTheCurrentPosition) {
    TempDir dir;
    const fs::path path = dir.path() / "file";
    write_file(path, "0123456789");
    struct Case {
        off_t start;
        std::size_t limit;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {0, 10, "0123456789"}, {0, 9, std::nullopt}, {0, 0, std::nullopt},
        {4, 6, "456789"},      {4, 5, std::nullopt}, {10, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.start << ", limit " << c.limit);
        const auto fd = open_file(path, O_RDONLY);
        ASSERT_TRUE(fd.has_value()) << fd.error();
        ASSERT_EQ(::lseek(fd->get(), c.start, SEEK_SET), c.start);
        const auto contents = read_whole_file(*fd, c.limit);
        if (c.expected) {
            EXPECT_EQ(contents, *c.expected);
        } else {
            ASSERT_FALSE(contents.has_value());
            EXPECT_EQ(contents.error(), "larger than " + std::to_string(c.limit) + " bytes");
        }
    }
}

// What the page origin relies on to serve a legal document: opening relative to a folder without
// following a link at the name, and telling regular files from everything else.
TEST(FilesOpen, RelativeOpenWithoutFollowingLinksSeesOnlyRegularFiles) {
    TempDir dir;
    write_file(dir.path() / "document", "text");
    fs::create_symlink(dir.path() / "document", dir.path() / "link");
    fs::create_directory(dir.path() / "folder");
    const auto folder = open_file(dir.path(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(folder.has_value()) << folder.error();

    const auto document = open_file_at(*folder, "document", O_RDONLY | O_NOFOLLOW);
    ASSERT_TRUE(document.has_value()) << document.error();
    EXPECT_EQ(regular_file_size(*document), 4u);
    EXPECT_EQ(read_whole_file(*document), "text");

    const auto link = open_file_at(*folder, "link", O_RDONLY | O_NOFOLLOW);
    ASSERT_FALSE(link.has_value());
    EXPECT_EQ(link.error(), os_error_text(ELOOP));

    const auto subfolder = open_file_at(*folder, "folder", O_RDONLY | O_NOFOLLOW);
    ASSERT_TRUE(subfolder.has_value()) << subfolder.error();
    EXPECT_EQ(regular_file_size(*subfolder), std::unexpected(std::string("not a regular file")));

    EXPECT_EQ(open_file_at(*folder, "missing", O_RDONLY).error(), os_error_text(ENOENT));
}

TEST(FilesWrite, ReplacesTheWholeFileAndLeavesNothingElseBehind) {
    struct Case {
        const char* name;
        std::string old_contents;  // empty: no file before
        std::string new_contents;
    };
    const Case cases[] = {
        {"new file", "", "fresh"},
        {"longer file before", std::string(100'000, 'x'), "short"},
        {"empty contents", "something", ""},
        {"contents larger than many writes", "old", random_bytes(2 * 1024 * 1024 + 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "file";
        if (!c.old_contents.empty()) {
            write_file(path, c.old_contents);
        }
        ASSERT_TRUE(write_file_atomically(path, c.new_contents).has_value());
        EXPECT_TRUE(read_file(path) == c.new_contents);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"file"});
    }
}

// A process id that no process can have: one above the largest the kernel hands out.
long unused_process_id() {
    long largest = 4'194'304;
    std::ifstream("/proc/sys/kernel/pid_max") >> largest;
    return largest + 1;
}

// Saves that were interrupted (their process killed) leave their temporary files behind. The next
// save removes those of its own naming whose writer has ended or that are too old to belong to a
// save under way, and nothing else.
TEST(FilesWrite, RemovesOnlyTheTemporariesThatInterruptedSavesLeft) {
    const std::string gone = std::to_string(unused_process_id());
    const std::string mine = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        {".engine.json.tmp-" + gone + "-0-1", false, true},
        {".engine.json.tmp-" + gone + "-12-3456789", false, true},
        {".engine.json.tmp-" + mine + "-8-1", true, true},
        // A save of this process, or of a live one, may still be writing it.
        {".engine.json.tmp-" + mine + "-7-1", false, false},
        {".engine.json.tmp-1-0-1", false, false},
        // Names of any other making are never touched, however old.
        {".engine.json.tmp-" + gone + "-0", true, false},
        {".engine.json.tmp-" + gone + "-0-1-2", true, false},
        {".engine.json.tmp-" + gone + "-0-x", true, false},
        {".engine.json.tmp--5-0-1", true, false},
        {".engine.json.tmp-" + gone + "-0-1~", true, false},
        {"engine.json.tmp-" + gone + "-0-1", true, false},
        {".other.json.tmp-" + gone + "-0-1", true, false},
        {"notes.txt", true, false},
    };
    TempDir dir;
    const fs::path path = dir.path() / "engine.json";
    std::set<std::string> kept{"engine.json"};
    for (const auto& c : cases) {
        write_file(dir.path() / c.name, "partial");
        if (c.old) {
            fs::last_write_time(dir.path() / c.name,
                                fs::file_time_type::clock::now() - std::chrono::minutes(11));
        }
        if (!c.removed) {
            kept.insert(c.name);
        }
    }
    ASSERT_TRUE(write_file_atomically(path, "new").has_value());
    EXPECT_EQ(read_file(path), "new");
    const std::set<std::string> left = names_in(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(left.contains(c.name), !c.removed);
    }
    EXPECT_EQ(left, kept);
}

// A link at the target is replaced by the new file rather than written through, so a planted
// link cannot redirect the write.
TEST(FilesWrite, ReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    write_file(dir.path() / "elsewhere", "untouched");
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "file");
    ASSERT_TRUE(write_file_atomically(dir.path() / "file", "new").has_value());
    EXPECT_FALSE(fs::is_symlink(dir.path() / "file"));
    EXPECT_EQ(read_file(dir.path() / "file"), "new");
    EXPECT_EQ(read_file(dir.path() / "elsewhere"), "untouched");
}

}  // namespace
}  // namespace quorvex::files
