#pragma once

// Where a download is saved and under what name. A site suggests a name (from its
// Content-Disposition header or its address); the browser never trusts it: the name is cut down
// to one plain file name inside the download folder, and the file is created under a name that
// no existing file has, so a download can neither leave that folder nor replace anything in it.
// Saved files are never executable.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::downloads {

// The name used when a site suggests nothing usable.
inline constexpr std::string_view kFallbackName = "download";

// A plain file name made from what a site suggests: only the part after the last slash or
// backslash; without control characters, invisible direction marks (which can disguise an
// extension), malformed UTF-8, or leading dots and spaces (so it is never hidden), and without
// trailing dots and spaces; at most kMaxNameBytes bytes, the extension kept when it is short.
// kFallbackName when nothing is left.
std::string safe_file_name(std::string_view suggested);

inline constexpr std::size_t kMaxNameBytes = 200;

// The name with " (n)" before its extension: "report.pdf" and 2 give "report (2).pdf"; a name
// whose only dot leads it has no extension. 0 gives the name itself.
std::string numbered_name(std::string_view name, int number);

// The user's download folder: `configured` (the XDG download folder) when set, else "Downloads"
// in `home`.
std::filesystem::path download_folder(std::optional<std::filesystem::path> configured,
                                      const std::filesystem::path& home);

// Creates an empty file for a download in `folder` (made first when missing) under `name`, or
// the first free numbered form of it, and answers its path. The file is created exclusively,
// without following a link planted under that name, so nothing that exists is ever replaced or
// reached through; its mode is 0644 whatever the process's umask.
std::expected<std::filesystem::path, std::string> reserve_file(const std::filesystem::path& folder,
                                                               std::string_view name);

// Sets the mode of a saved file to 0644: readable, writable by its owner, never executable.
// A link under that name is not followed.
std::expected<void, std::string> make_plain_file(const std::filesystem::path& path);

// Removes a reserved file that is still empty, after its download failed. Anything else under
// that name (a file with content, a link, a folder) is left alone.
void remove_if_empty(const std::filesystem::path& path);

}  // namespace quorvex::downloads
