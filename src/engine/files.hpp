#pragma once

// The two file operations the engine setting needs: reading a small regular file whole, and
// replacing a file so that a reader sees either the old text or the new one, never a mixture.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::engine {

// The whole content of `path`, or nullopt when it is missing, is not a regular file (a folder,
// a pipe, a device) or cannot be read to the end.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

// Replaces `path` with `contents`: creates the missing folders above it, writes a temporary file
// beside it, flushes that to disk and renames it over `path`. On failure the temporary file is
// removed, the old file is left as it was, and the answer is the operating system's description
// of the fault.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents);

}  // namespace quorvex::engine
