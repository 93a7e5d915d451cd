#include "engine/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

namespace quorvex::engine {
namespace {

// Closes the descriptor it owns when it leaves scope; `close_checked` closes early for callers
// that must know whether the close failed (it can report a delayed write error).
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    int close_checked() { return ::close(std::exchange(fd_, -1)); }

  private:
    int fd_;
};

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

std::string os_error_text(int error_number) {
    return std::system_category().message(error_number);
}

std::unexpected<std::string> last_os_error() {
    return std::unexpected(os_error_text(errno));
}

// A name no other writer picks: the process id tells processes apart, the counter tells this
// process's calls apart, and the random part covers a reused process id after a crash.
std::filesystem::path temporary_name_beside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::minstd_rand random{std::random_device{}()};
    const std::string name = "." + target.filename().string() + ".tmp-" +
                             std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                             std::to_string(random());
    return target.parent_path() / name;
}

// Creates a new temporary file beside `target`; the descriptor and its path, which the caller
// owns from then on.
std::expected<std::pair<FileDescriptor, std::filesystem::path>, std::string> create_temporary(
    const std::filesystem::path& target) {
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::filesystem::path name = temporary_name_beside(target);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::pair<FileDescriptor, std::filesystem::path>(FileDescriptor(fd),
                                                                    std::move(name));
        }
        if (errno != EEXIST) {
            return last_os_error();
        }
    }
    return std::unexpected(os_error_text(EEXIST));
}

std::expected<void, std::string> write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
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
// does not make the save fail (the caller would otherwise report an unchanged setting that has
// in fact changed); it is only worth a warning.
void sync_folder(const std::filesystem::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open() || ::fsync(fd.get()) != 0) {
        spdlog::warn("could not flush folder {} after saving: {}", folder.string(),
                     os_error_text(errno));
    }
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a pipe at the path from stalling the open; it changes nothing for a
    // regular file. The type is checked on the open descriptor, so the file cannot be swapped
    // for something else between the check and the read.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!fd.is_open() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[4096];
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) {
            return contents;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents) {
    const std::filesystem::path folder = folder_of(path);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(error.message());
    }
    auto created = create_temporary(path);
    if (!created) {
        return std::unexpected(created.error());
    }
    auto& [fd, temporary_path] = *created;
    TemporaryFile temporary(std::move(temporary_path));

    if (auto written = write_all(fd.get(), contents); !written) {
        return written;
    }
    if (::fsync(fd.get()) != 0 || fd.close_checked() != 0) {
        return last_os_error();
    }
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
        return last_os_error();
    }
    temporary.keep();
    sync_folder(folder);
    return {};
}

}  // namespace quorvex::engine
