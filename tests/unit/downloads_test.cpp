/*
 * Checks the download helpers along a file's way to disk: safe_file_name turns a site's suggestion
 * into one visible name, numbered_name and reserve_file pick a free name and create it empty,
 * make_plain_file strips execute bits, and remove_if_empty clears an unused reservation. The
 * ReservedFiles fixture gives each test its own temporary folder whose Downloads subfolder does
 * not exist yet. Tests that plant files create that folder first, while the mode test relies on
 * reserve_file to make it.
 */
#include "core/downloads.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_files.hpp"

namespace quorvex::downloads {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

// Reads the link itself rather than its target, so a test can tell that a link was left alone.
// Masking with 07777 keeps only the permission and special bits. If lstat fails, the zeroed struct
// yields 0.
mode_t mode_of(const fs::path& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(DownloadNames, WhatASiteSuggestsBecomesOnePlainVisibleName) {
    struct Case {
        std::string suggested;
        std::string name;
    };
    // Longer than any allowed name. The first long case keeps only the last extension: the stem is
    // cut to kMaxNameBytes - 3 'a's and ".gz" follows, so ".tar" is lost. In the second case the
    // cut lands inside the run of x's, and the result is exactly kMaxNameBytes bytes (150 +
    // kMaxNameBytes - 154 + 4).
    const std::string long_stem(300, 'a');
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"Übersicht 2024.xlsx", "Übersicht 2024.xlsx"},
        // Only the last part of a path counts, whichever separator it uses.
        {"../../.bashrc", "bashrc"},
        {"/etc/profile", "profile"},
        {"..\\..\\evil.sh", "evil.sh"},
        {"dir/", "download"},
        // Never hidden, never only dots or spaces.
        {".profile", "profile"},
        {"...", "download"},
        {" . ", "download"},
        {"", "download"},
        {"name. . ", "name"},
        // Control characters and direction marks go; "\u202E" would show "cod.exe" as
        // "exe.doc".
        {"a\nb\tc\x7f.txt", "abc.txt"},
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"zero\u200Bwidth\uFEFF.txt", "zerowidth.txt"},
        {std::string("nul\0byte.txt", 12), "nulbyte.txt"},
        // Malformed UTF-8 is dropped, not passed on to the file system.
        {"bad\xff\xfe.txt", "bad.txt"},
        // Long names are cut, their extension kept, no character split.
        {long_stem + ".tar.gz", std::string(kMaxNameBytes - 3, 'a') + ".gz"},
        {std::string(150, 'a') + std::string(60, 'x') + ".pdf",
         std::string(150, 'a') + std::string(kMaxNameBytes - 154, 'x') + ".pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suggested);
        EXPECT_EQ(safe_file_name(c.suggested), c.name);
    }
    // A two-byte character that the limit would split is dropped whole.
    std::string umlauts;
    for (std::size_t i = 0; i < kMaxNameBytes; ++i) {
        umlauts += "ü";
    }
    // "a" plus kMaxNameBytes two-byte characters is 1 + 2 * kMaxNameBytes bytes. The byte limit
    // falls between the two bytes of one character, so that character goes whole and the result is
    // kMaxNameBytes - 1 bytes long.
    const std::string shortened = safe_file_name("a" + umlauts);
    EXPECT_EQ(shortened, "a" + umlauts.substr(0, kMaxNameBytes - 2));
}

TEST(DownloadNames, NumberedFormsGoBeforeTheExtension) {
    struct Case {
        std::string name;
        int number;
        std::string numbered;
    };
    // Number 0 leaves the name as it is. Otherwise " (n)" goes before the last extension only, and
    // a leading-dot name such as ".config" counts as having no extension.
    const Case cases[] = {
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report (1).pdf"},
        {"archive.tar.gz", 12, "archive.tar (12).gz"},
        {"README", 2, "README (2)"},
        {".config", 3, ".config (3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.number));
        EXPECT_EQ(numbered_name(c.name, c.number), c.numbered);
    }
}

// Only an absolute configured folder is used; otherwise the result is Downloads under the given
// home folder.
TEST(DownloadFolder, IsTheConfiguredFolderElseDownloadsInTheHomeFolder) {
    EXPECT_EQ(download_folder(fs::path("/data/dl"), "/home/u"), fs::path("/data/dl"));
    EXPECT_EQ(download_folder(std::nullopt, "/home/u"), fs::path("/home/u/Downloads"));
    // A relative setting would depend on wherever the browser was started from.
    EXPECT_EQ(download_folder(fs::path("dl"), "/home/u"), fs::path("/home/u/Downloads"));
}

class ReservedFiles : public ::testing::Test {
  protected:
    TempDir temp_{"quorvex-downloads"};
    // Not created here; tests that plant files create it, and the first test expects reserve_file
    // to make it.
    fs::path folder_ = temp_.path() / "Downloads";
};

TEST_F(ReservedFiles, ANewNameIsCreatedEmptyWithMode0644WhateverTheUmask) {
    // Under masks 0, 022 and 077 the result must be 0644 each time, so the mode cannot come from
    // the umask alone.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        const mode_t previous = umask(mask);
        // The mask, written in decimal, goes into the name so that each round reserves a fresh
        // name instead of a numbered one.
        const auto path = reserve_file(folder_, "file-" + std::to_string(mask) + ".sh");
        // The old mask is put back before any ASSERT can return early, so later tests run under
        // the usual umask.
        umask(previous);
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(path->parent_path(), folder_);
        EXPECT_EQ(fs::file_size(*path), 0u);
        EXPECT_EQ(mode_of(*path), 0644u);
    }
}

TEST_F(ReservedFiles, ExistingFilesAndLinksAreNeverReplacedOrFollowed) {
    // Planted: two taken report names, so the next free number is 2; notes.txt as a link to a file
    // that does not exist, which following the link would create; and a folder named like a file.
    fs::create_directories(folder_);
    write_file(folder_ / "report.pdf", "first");
    write_file(folder_ / "report (1).pdf", "second");
    const fs::path outside = temp_.path() / "outside.txt";
    fs::create_symlink(outside, folder_ / "notes.txt");
    fs::create_directory(folder_ / "folder.txt");

    struct Case {
        std::string name;
        std::string reserved;
    };
    const Case cases[] = {
        {"report.pdf", "report (2).pdf"},
        {"notes.txt", "notes (1).txt"},
        {"folder.txt", "folder (1).txt"},
        {"fresh.txt", "fresh.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = reserve_file(folder_, c.name);
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(*path, folder_ / c.reserved);
    }
    // Taken names keep their contents, the link's target was never created, and the link itself is
    // still there.
    EXPECT_EQ(read_file(folder_ / "report.pdf"), "first");
    EXPECT_EQ(read_file(folder_ / "report (1).pdf"), "second");
    EXPECT_FALSE(fs::exists(outside)) << "the planted link was followed";
    EXPECT_TRUE(fs::is_symlink(folder_ / "notes.txt"));
}

TEST_F(ReservedFiles, AFolderThatCannotBeMadeIsAnError) {
    // A regular file stands where a parent folder is needed, so the Downloads folder below it
    // cannot be made.
    write_file(temp_.path() / "blocked", "a file where the folder should be");
    const auto path = reserve_file(temp_.path() / "blocked" / "Downloads", "a.txt");
    ASSERT_FALSE(path.has_value());
    EXPECT_NE(path.error().find("download folder"), std::string::npos) << path.error();
}

TEST_F(ReservedFiles, SavedFilesLoseEveryExecuteBitAndLinksAreLeftAlone) {
    fs::create_directories(folder_);
    const fs::path saved = folder_ / "run.sh";
    write_file(saved, "#!/bin/sh\n");
    // Group write goes too: 0775 must become 0644, not 0664.
    chmod(saved.c_str(), 0775);
    ASSERT_TRUE(make_plain_file(saved).has_value());
    EXPECT_EQ(mode_of(saved), 0644u);

    const fs::path target = temp_.path() / "target.sh";
    write_file(target, "x");
    chmod(target.c_str(), 0700);
    // A link in the folder is refused with an error, and its target's 0700 mode stays as it was.
    fs::create_symlink(target, folder_ / "link.sh");
    EXPECT_FALSE(make_plain_file(folder_ / "link.sh").has_value());
    EXPECT_EQ(mode_of(target), 0700u);
}

TEST_F(ReservedFiles, OnlyAnEmptyReservationIsRemovedAfterAFailure) {
    fs::create_directories(folder_);
    write_file(folder_ / "empty.bin", "");
    write_file(folder_ / "full.bin", "data");
    const fs::path target = temp_.path() / "empty-target";
    write_file(target, "");
    fs::create_symlink(target, folder_ / "link.bin");
    // Only empty.bin should go: full.bin has data, link.bin is a link even though its target is
    // empty, and the missing name is simply passed over.
    for (const char* name : {"empty.bin", "full.bin", "link.bin", "missing.bin"}) {
        remove_if_empty(folder_ / name);
    }
    EXPECT_EQ(names_in(folder_), (std::set<std::string>{"full.bin", "link.bin"}));
    EXPECT_TRUE(fs::exists(target));
}

}  // namespace
}  // namespace quorvex::downloads
