#include "core/sandbox_exchange.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "core/sandbox_protocol.hpp"

namespace quorvex::sandbox {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often the helper's resident memory is sampled. Shorter bounds the overshoot of a script
// that allocates fast; each sample is one pread of a small /proc file.
constexpr auto kMemorySampleInterval = 10ms;
constexpr std::size_t kChunkBytes = 64 * 1024;

// Writing to a pipe whose reader is gone raises SIGPIPE, whose default action would end the
// browser. Rather than rely on the browser ignoring it, the signal is blocked in this thread for
// the conversation, and one that the writes raised is taken off the pending set before the old
// mask comes back. A SIGPIPE that was already pending before is left alone for its owner.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_mask_);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    ~SigpipeBlock() {
        if (!was_pending_) {
            const timespec no_wait{};
            while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    }

  private:
    sigset_t sigpipe_;
    sigset_t previous_mask_;
    bool was_pending_ = false;
};

bool set_nonblocking(const files::UniqueFd& fd) {
    const int flags = fcntl(fd.get(), F_GETFL);
    return flags >= 0 && fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

int milliseconds_until(Clock::time_point now, Clock::time_point until) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, 60'000));
}

class Conversation {
  public:
    Conversation(HelperProcess& helper, std::string_view code, const Limits& limits,
                 Clock::time_point deadline)
        : helper_(helper),
          length_(protocol::encode_length(code.size())),
          unsent_{std::string_view(length_), code},
          limits_(limits),
          deadline_(deadline),
          next_sample_(Clock::now()) {}

    Exchange run() {
        SigpipeBlock sigpipe_block;
        if (!set_nonblocking(helper_.input) || !set_nonblocking(helper_.output)) {
            fail("could not configure the pipes of the script helper", errno);
        }
        while (!stop_reason_ && !result_.complete && helper_.output) {
            const Clock::time_point now = Clock::now();
            check_limits(now);
            if (!stop_reason_) {
                wait_and_transfer(now);
            }
        }
        if (stop_reason_) {
            return stop(*stop_reason_);
        }
        return result_.complete ? std::move(result_) : wait_for_exit();
    }

  private:
    void fail(const char* what, int error) {
        result_.failure = std::string(what) + ": " + std::strerror(error);
        stop_reason_ = StopReason::broken_pipe_handling;
    }

    void check_limits(Clock::time_point now) {
        if (now >= deadline_) {
            stop_reason_ = StopReason::time_limit;
            return;
        }
        if (now < next_sample_) {
            return;
        }
        next_sample_ = now + kMemorySampleInterval;
        // An unreadable sample means the process has just ended; its end of file follows.
        const auto resident = resident_bytes(helper_.memory_statistics);
        if (resident && *resident > limits_.memory_bytes) {
            stop_reason_ = StopReason::memory_limit;
        }
    }

    void wait_and_transfer(Clock::time_point now) {
        pollfd watched[2] = {{helper_.output.get(), POLLIN, 0}, {helper_.input.get(), POLLOUT, 0}};
        const nfds_t count = helper_.input ? 2 : 1;
        const int ready =
            poll(watched, count, milliseconds_until(now, std::min(deadline_, next_sample_)));
        if (ready < 0) {
            if (errno != EINTR) {
                fail("could not wait for the script helper", errno);
            }
            return;
        }
        if (count == 2 && watched[1].revents != 0) {
            write_some();
        }
        if (watched[0].revents != 0) {
            read_some();
        }
    }

    void write_some() {
        std::string_view& next = unsent_[0].empty() ? unsent_[1] : unsent_[0];
        const ssize_t written =
            write(helper_.input.get(), next.data(), std::min(next.size(), kChunkBytes));
        if (written > 0) {
            next.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        } else {
            // The helper stopped reading (EPIPE): it has ended or is ending, and its exit status
            // will say how. There is nobody left to send the rest to.
            unsent_ = {};
        }
        if (unsent_[0].empty() && unsent_[1].empty()) {
            helper_.input.reset();
        }
    }

    void read_some() {
        char buffer[kChunkBytes];
        const ssize_t count = read(helper_.output.get(), buffer, sizeof buffer);
        if (count > 0) {
            result_.output.append(buffer, static_cast<std::size_t>(count));
            check_answer_progress();
        } else if (count == 0) {
            helper_.output.reset();
        } else if (errno != EAGAIN && errno != EINTR) {
            fail("could not read the answer of the script helper", errno);
        }
    }

    // The announced length of the record whose header has arrived; the limit refuses a record
    // that would be too long before it is read.
    std::optional<std::uint64_t> announced_length() {
        if (result_.output.size() < protocol::kAnswerHeaderBytes) {
            return std::nullopt;
        }
        const std::uint64_t length =
            protocol::decode_length(std::string_view(result_.output).substr(1));
        if (length > limits_.answer_bytes) {
            stop_reason_ = StopReason::answer_limit;
            return std::nullopt;
        }
        return length;
    }

    // The first record may be the helper's confinement record; it is taken off the output, and
    // what follows is the answer.
    void take_confinement_record() {
        if (confinement_checked_ || result_.output.empty()) {
            return;
        }
        if (result_.output.front() != protocol::kConfinementTag) {
            confinement_checked_ = true;
            return;
        }
        const auto length = announced_length();
        if (!length || result_.output.size() < protocol::kAnswerHeaderBytes + *length) {
            return;
        }
        result_.confinement = result_.output.substr(protocol::kAnswerHeaderBytes, *length);
        result_.output.erase(0, protocol::kAnswerHeaderBytes + *length);
        confinement_checked_ = true;
    }

    // Once the header is in, the announced length says when the answer is whole, and an answer
    // over the limit is refused before it is read.
    void check_answer_progress() {
        take_confinement_record();
        if (!confinement_checked_) {
            return;
        }
        const auto length = announced_length();
        if (length && result_.output.size() >= protocol::kAnswerHeaderBytes + *length) {
            result_.output.resize(protocol::kAnswerHeaderBytes + *length);
            result_.complete = true;
        }
    }

    // The helper is killed at once so that it stops using time and memory; reaping it (its
    // address space takes a while to tear down) is left to the caller.
    Exchange stop(StopReason reason) {
        helper_.process.kill();
        result_.stopped = reason;
        return std::move(result_);
    }

    // The helper closed its stdout without a whole answer, so it is exiting, and its status says
    // why; it arrives within moments. The deadline still holds, for a helper that closed stdout
    // and then hung.
    Exchange wait_for_exit() {
        auto pause = 50us;
        while (!helper_.process.try_reap()) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline_) {
                return stop(StopReason::time_limit);
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline_ - now));
            pause = std::min<std::chrono::microseconds>(pause * 2, 2ms);
        }
        result_.wait_status = helper_.process.status();
        return std::move(result_);
    }

    HelperProcess& helper_;
    const std::string length_;
    // What is left to write: the length of the script, then the script.
    std::array<std::string_view, 2> unsent_;
    const Limits& limits_;
    const Clock::time_point deadline_;
    Clock::time_point next_sample_;
    std::optional<StopReason> stop_reason_;
    bool confinement_checked_ = false;
    Exchange result_;
};

}  // namespace

Exchange exchange_with_helper(HelperProcess& helper, std::string_view code, const Limits& limits,
                              Clock::time_point deadline) {
    return Conversation(helper, code, limits, deadline).run();
}

}  // namespace quorvex::sandbox
