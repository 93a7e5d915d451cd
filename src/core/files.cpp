#include "core/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <random>
#include <system_error>

#include "core/log.hpp"
#include "core/try.hpp"

namespace quorvex::files {
namespace {

constexpr std::size_t kReadChunkBytes = 16 * 1024;

std::unexpected<std::string> last_os_error() {
    return std::unexpected(os_error_text(errno));
}

// Removes the temporary file when it leaves scope, unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    const std::filesystem::path& path() const { return path_; }
    void keep() { path_.clear(); }

  private:
    std::filesystem::path path_;
};

std::filesystem::path folder_of(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

struct CreatedTemporary {
    UniqueFd fd;
    std::filesystem::path path;
};

// A save that was interrupted (the process killed, the machine switched off) leaves its
// temporary file behind. One that old has no writer left; a younger one may belong to a save
// still under way in a process that can no longer be asked, such as one in another container.
constexpr auto kAbandonedTemporaryAge = std::chrono::minutes(10);

std::string temporary_prefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".tmp-";
}

// A name no other writer picks: the process id tells processes apart, the counter tells this
// process's calls apart, and the random part covers a reused process id after a crash.
std::filesystem::path temporary_name_beside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::minstd_rand random{std::random_device{}()};
    const std::string name = temporary_prefix(target) + std::to_string(::getpid()) + "-" +
                             std::to_string(counter++) + "-" + std::to_string(random());
    return target.parent_path() / name;
}

// The writer's process id of a temporary name made by temporary_name_beside for `target`: the
// prefix, then three decimal numbers joined by hyphens. Empty for any other name, which is then
// never touched.
std::optional<long> temporary_writer(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    long numbers[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [end, error] =
            std::from_chars(name.data(), name.data() + name.size(), numbers[i]);
        const auto used = static_cast<std::size_t>(end - name.data());
        if (error != std::errc() || used == 0 || numbers[i] < 0) {
            return std::nullopt;
        }
        name.remove_prefix(used);
        if (i < 2) {
            if (!name.starts_with('-')) {
                return std::nullopt;
            }
            name.remove_prefix(1);
        }
    }
    return name.empty() ? std::optional<long>(numbers[0]) : std::nullopt;
}

bool process_is_gone(long pid) {
    return pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

bool is_abandoned(const std::filesystem::directory_entry& entry, long writer) {
    if (writer != ::getpid() && process_is_gone(writer)) {
        return true;
    }
    std::error_code error;
    const auto modified = entry.last_write_time(error);
    return !error &&
           std::filesystem::file_time_type::clock::now() - modified > kAbandonedTemporaryAge;
}

// Removes the temporary files that interrupted saves of `target` left beside it. Only names of
// this module's own making are considered, and only those whose writer has ended or that are too
// old to belong to a save still under way. Best effort: a file that cannot be removed now is
// tried again by the next save.
void remove_abandoned_temporaries(const std::filesystem::path& target) {
    const std::string prefix = temporary_prefix(target);
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder_of(target), error), end;
         !error && entries != end; entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        const auto writer = temporary_writer(name, prefix);
        if (writer && entries->is_regular_file(error) && is_abandoned(*entries, *writer)) {
            std::error_code ignored;
            std::filesystem::remove(entries->path(), ignored);
        }
    }
}

// Creates a new temporary file beside `target`, which the caller owns from then on.
std::expected<CreatedTemporary, std::string> create_temporary(const std::filesystem::path& target,
                                                              mode_t mode) {
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::filesystem::path name = temporary_name_beside(target);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            return CreatedTemporary{UniqueFd(fd), std::move(name)};
        }
        if (errno != EEXIST) {
            return last_os_error();
        }
    }
    return std::unexpected(os_error_text(EEXIST));
}

std::expected<void, std::string> write_all(const UniqueFd& fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd.get(), contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_os_error();
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the rename itself durable. By then the new file is already in place, so a failure here
// does not make the save fail (the caller would otherwise report an unchanged file that has in
// fact changed); it is only worth a warning.
void sync_folder(const std::filesystem::path& folder) {
    const auto fd = open_file(folder, O_RDONLY | O_DIRECTORY);
    if (!fd) {
        log::host()->warn("could not flush folder {} after saving: {}", folder.string(),
                          fd.error());
    } else if (::fsync(fd->get()) != 0) {
        log::host()->warn("could not flush folder {} after saving: {}", folder.string(),
                          os_error_text(errno));
    }
}

std::expected<void, std::string> create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(error.message());
    }
    return {};
}

}  // namespace

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        // Linux releases the descriptor even when close reports EINTR, so it is never retried.
        ::close(fd_);
    }
    fd_ = fd;
}

std::expected<void, std::string> UniqueFd::close_checked() {
    if (::close(std::exchange(fd_, -1)) != 0) {
        return last_os_error();
    }
    return {};
}

std::string os_error_text(int error_number) {
    return std::system_category().message(error_number);
}

std::expected<UniqueFd, std::string> open_file(const std::filesystem::path& path, int flags,
                                               mode_t mode) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) {
        return last_os_error();
    }
    return UniqueFd(fd);
}

std::expected<UniqueFd, std::string> open_file_at(const UniqueFd& folder,
                                                  const std::filesystem::path& name, int flags) {
    const int fd = ::openat(folder.get(), name.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return last_os_error();
    }
    return UniqueFd(fd);
}

std::expected<std::uint64_t, std::string> regular_file_size(const UniqueFd& fd) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return last_os_error();
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(std::string("not a regular file"));
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::expected<std::string, std::string> read_whole_file(const UniqueFd& fd,
                                                        std::size_t size_limit) {
    std::string contents;
    char chunk[kReadChunkBytes];
    while (true) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count == 0) {
            return contents;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_os_error();
        }
        if (static_cast<std::size_t>(count) > size_limit - contents.size()) {
            return std::unexpected("larger than " + std::to_string(size_limit) + " bytes");
        }
        contents.append(chunk, static_cast<std::size_t>(count));
    }
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        std::size_t size_limit) {
    // O_NONBLOCK keeps a pipe at the path from stalling the open; it changes nothing for a
    // regular file.
    const UniqueFd fd = QUORVEX_TRY(open_file(path, O_RDONLY | O_NONBLOCK));
    const std::uint64_t size = QUORVEX_TRY(regular_file_size(fd));
    // A file already known to be too large is refused without reading any of it.
    if (size > size_limit) {
        return std::unexpected("larger than " + std::to_string(size_limit) + " bytes");
    }
    return read_whole_file(fd, size_limit);
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents, mode_t mode) {
    const std::filesystem::path folder = folder_of(path);
    QUORVEX_TRY(create_folders(folder));
    auto [fd, temporary_path] = QUORVEX_TRY(create_temporary(path, mode));
    TemporaryFile temporary(std::move(temporary_path));

    QUORVEX_TRY(write_all(fd, contents));
    if (::fsync(fd.get()) != 0) {
        return last_os_error();
    }
    QUORVEX_TRY(fd.close_checked());
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
        return last_os_error();
    }
    temporary.keep();
    sync_folder(folder);
    remove_abandoned_temporaries(path);
    return {};
}

}  // namespace quorvex::files
