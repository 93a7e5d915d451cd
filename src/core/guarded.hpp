#pragma once

// A value behind its own mutex, with poisoning: when code holding the lock leaves its scope by
// an exception, the value may be half-changed, so the lock is marked poisoned and every later
// attempt to take it reports that instead of handing out the damaged value.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string_view>
#include <utility>

namespace quorvex {

inline constexpr std::string_view kPoisonedLockError = "poisoned lock: another task failed inside";

struct PoisonedLock {};

template <typename T>
class Guarded {
  public:
    class Lock {
      public:
        Lock(Lock&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_at_entry_(other.exceptions_at_entry_) {}
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        Lock& operator=(Lock&&) = delete;

        ~Lock() {
            // A holder that unwinds because of an exception may have left the value half-written.
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
                owner_->poisoned_.store(true, std::memory_order_release);
            }
        }

        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

      private:
        friend class Guarded;
        Lock(Guarded* owner, std::unique_lock<std::mutex> lock)
            : owner_(owner),
              lock_(std::move(lock)),
              exceptions_at_entry_(std::uncaught_exceptions()) {}

        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    Guarded() = default;
    explicit Guarded(T initial) : value_(std::move(initial)) {}

    // Blocks until the lock is free. Fails, with the lock released again, when it is poisoned.
    std::expected<Lock, PoisonedLock> lock() {
        std::unique_lock<std::mutex> held(mutex_);
        if (poisoned_.load(std::memory_order_acquire)) {
            return std::unexpected(PoisonedLock{});
        }
        return Lock(this, std::move(held));
    }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace quorvex
