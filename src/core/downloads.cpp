/*
 * Turns a site's suggested name into one file name and creates the download file without replacing
 * anything. safe_file_name keeps the last path part, drops forbidden code points, trims dots and
 * spaces, cuts to kMaxNameBytes, trims again, and falls back to kFallbackName. reserve_file then
 * tries numbered forms until an exclusive create succeeds, and the other two functions act on that
 * file afterwards.
 */
#include "core/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/files.hpp"
#include "core/text/utf8.hpp"
#include "core/try.hpp"

namespace quorvex::downloads {
namespace {

// This mode is set again with fchmod after each create, because the umask reduces the mode given
// to openat: with umask 077 the file would start as 0600.
constexpr mode_t kSavedFileMode = 0644;
// More numbered forms than anyone keeps of one name; past this the folder is treated as full.
constexpr int kMaxNumber = 9999;
// An extension longer than this is not worth keeping when a long name is cut short.
constexpr std::size_t kMaxKeptExtensionBytes = 16;

// Code points that must not reach a file name: C0 and C1 controls, and the invisible marks that
// change the direction or joining of text, with which "cod.exe" can be made to look like
// "exe.doc".
bool is_forbidden(char32_t c) {
    // U+202E, the right-to-left override, falls in the 0x202A to 0x202E range.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

// Both separators count: "a/b\\c.txt" gives "c.txt", and a name ending in a slash gives an empty
// part, which later becomes kFallbackName.
std::string_view last_path_part(std::string_view name) {
    const std::size_t separator = name.find_last_of("/\\");
    return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

std::string without_forbidden_characters(std::string_view bytes) {
    std::string kept;
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto code_point = text::read_code_point(bytes, index);
        if (code_point && !is_forbidden(*code_point)) {
            text::append_utf8(kept, *code_point);
        }
    }
    return kept;
}

// Dots and spaces are stripped at both ends: " ..report. " gives "report", and a name of only dots
// and spaces gives an empty string.
std::string trimmed(const std::string& name) {
    const std::size_t first = name.find_first_not_of(". ");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = name.find_last_not_of(". ");
    return name.substr(first, last - first + 1);
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_to(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // This steps back over continuation bytes (10xxxxxx) so the cut lands on the first byte of a
    // sequence. With limit 5 and an é at bytes 4 and 5, the cut falls at 4.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

std::string shortened(const std::string& name) {
    if (name.size() <= kMaxNameBytes) {
        return name;
    }
    const std::size_t dot = name.rfind('.');
    // The extension, counted with its dot, is kept only when the dot is not first and it is at
    // most 16 bytes. A 300-byte stem with ".pdf" becomes 196 stem bytes plus ".pdf", exactly 200.
    const bool keep_extension =
        dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtensionBytes;
    const std::string_view extension =
        keep_extension ? std::string_view(name).substr(dot) : std::string_view();
    const std::string_view stem =
        keep_extension ? std::string_view(name).substr(0, dot) : std::string_view(name);
    return std::string(cut_to(stem, kMaxNameBytes - extension.size())) + std::string(extension);
}

std::unexpected<std::string> failure(std::string_view what, int error_number) {
    return std::unexpected(std::string(what) + ": " + files::os_error_text(error_number));
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
    // The name is trimmed twice: first so the length check sees the real name, then because
    // cutting can leave a trailing dot or space at the end.
    const std::string name =
        trimmed(shortened(trimmed(without_forbidden_characters(last_path_part(suggested)))));
    return name.empty() ? std::string(kFallbackName) : name;
}

std::string numbered_name(std::string_view name, int number) {
    if (number == 0) {
        return std::string(name);
    }
    const std::string suffix = " (" + std::to_string(number) + ")";
    // The split is at the last dot: "archive.tar.gz" and 3 give "archive.tar (3).gz", while
    // ".bashrc" and 1 give ".bashrc (1)".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(name) + suffix;
    }
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

std::filesystem::path download_folder(std::optional<std::filesystem::path> configured,
                                      const std::filesystem::path& home) {
    if (configured && configured->is_absolute()) {
        return *configured;
    }
    return home / "Downloads";
}

std::expected<std::filesystem::path, std::string> reserve_file(const std::filesystem::path& folder,
                                                               std::string_view name) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected("the download folder cannot be made: " + error.message());
    }
    // The folder is opened once and every candidate is created relative to that descriptor, so all
    // tries land in the same directory.
    const files::UniqueFd folder_fd = QUORVEX_TRY(files::open_file(folder, O_RDONLY | O_DIRECTORY));
    for (int number = 0; number <= kMaxNumber; ++number) {
        const std::string candidate = numbered_name(name, number);
        // With O_CREAT and O_EXCL, creation fails on any existing entry, a symbolic link included,
        // so the loop moves on to the next number.
        const files::UniqueFd file(openat(folder_fd.get(), candidate.c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                          kSavedFileMode));
        if (!file) {
            if (errno == EEXIST) {
                continue;
            }
            return failure("the download cannot be saved", errno);
        }
        if (fchmod(file.get(), kSavedFileMode) != 0) {
            return failure("the download cannot be saved", errno);
        }
        return folder / candidate;
    }
    return std::unexpected("every numbered form of " + std::string(name) + " is taken");
}

// O_NOFOLLOW makes the open fail on a link, O_NONBLOCK keeps a pipe from stalling it, and
// regular_file_size refuses anything but a regular file before the mode changes.
std::expected<void, std::string> make_plain_file(const std::filesystem::path& path) {
    const files::UniqueFd file =
        QUORVEX_TRY(files::open_file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    QUORVEX_TRY(files::regular_file_size(file));
    if (fchmod(file.get(), kSavedFileMode) != 0) {
        return failure("the saved file's mode cannot be set", errno);
    }
    return {};
}

void remove_if_empty(const std::filesystem::path& path) {
    struct stat status {};
    // lstat reads the entry itself, so a link is never matched, even one that points to an empty
    // file.
    if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
        unlink(path.c_str());
    }
}

}  // namespace quorvex::downloads
