#pragma once

// The file operations the browser shares: an owner for file descriptors, reading a file whole,
// and replacing a file so that a reader sees either the old contents or the new ones, never a
// mixture. Errors are the operating system's description of the fault ("No such file or
// directory"), so callers can pass them on to a person as they are.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace quorvex::files {

// A file descriptor, closed when its owner goes. Moving hands the descriptor over; the moved-from
// owner is then empty.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes the descriptor held so far, if any, and takes `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes the descriptor now and reports a failed close, which is how a delayed write error
    // shows. The owner is empty afterwards either way.
    std::expected<void, std::string> close_checked();

  private:
    int fd_ = -1;
};

// The operating system's description of an errno value.
std::string os_error_text(int error_number);

// Opens `path` with `flags`, always close-on-exec; `mode` applies when the call creates the file.
std::expected<UniqueFd, std::string> open_file(const std::filesystem::path& path, int flags,
                                               mode_t mode = 0);

// Opens `name` relative to the open folder `folder`, with `flags`, always close-on-exec.
std::expected<UniqueFd, std::string> open_file_at(const UniqueFd& folder,
                                                  const std::filesystem::path& name, int flags);

// The size of the regular file open at `fd`; an error when it is anything else (a folder, a pipe,
// a device, a socket).
std::expected<std::uint64_t, std::string> regular_file_size(const UniqueFd& fd);

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// Everything from the current position of `fd` to its end. It reads until end of file rather
// than trusting the size the file reports, because procfs files report a size of zero. An error
// when a read fails or when more than `size_limit` bytes arrive.
std::expected<std::string, std::string> read_whole_file(const UniqueFd& fd,
                                                        std::size_t size_limit = kNoSizeLimit);

// The whole content of the regular file at `path`; an error when it is missing, is not a regular
// file, cannot be read to the end or holds more than `size_limit` bytes (a file that is larger
// from the start is not read at all). Opening never waits for a writer when the path is a pipe,
// and the type is checked on the open descriptor, so the file cannot be swapped for something
// else between the check and the read.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        std::size_t size_limit = kNoSizeLimit);

// Replaces `path` with `contents`: creates the missing folders above it, writes a temporary file
// beside it, flushes that to disk, renames it over `path` and flushes the folder so that the
// rename lasts too. On failure the temporary file is removed and the old file is left as it was.
// The new file is created with `mode` (less the process's umask), so a private file is never
// readable by others, not even for a moment.
// After a save, the temporary files that earlier saves of `path` left behind when they were
// interrupted are removed: those whose writing process has ended, and any older than ten
// minutes.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents,
                                                       mode_t mode = 0666);

}  // namespace quorvex::files
