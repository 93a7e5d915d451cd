#include "core/guarded.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(Guarded, HandsOutTheValueAndKeepsChanges) {
    Guarded<std::vector<int>> list;
    {
        auto held = list.lock();
        ASSERT_TRUE(held.has_value());
        (*held)->push_back(7);
    }
    auto again = list.lock();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((**again).size(), 1u);
    EXPECT_FALSE(list.is_poisoned());
}

TEST(Guarded, AHolderThatFailsPoisonsTheLockForGood) {
    Guarded<int> counter(1);
    try {
        auto held = counter.lock();
        **held = 2;
        throw std::runtime_error("failed while holding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(counter.is_poisoned());
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(counter.lock().has_value()) << "attempt " << attempt;
    }
}

TEST(Guarded, AnExceptionCaughtInsideTheHolderDoesNotPoison) {
    Guarded<int> counter(1);
    {
        auto held = counter.lock();
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_FALSE(counter.is_poisoned());
}

TEST(Guarded, ALockTakenDuringUnwindingOfAnotherFailureIsNotBlamed) {
    // A destructor that takes a lock while some unrelated exception unwinds must not poison it.
    struct TakesLockOnDestruction {
        Guarded<int>& guarded;
        ~TakesLockOnDestruction() {
            auto held = guarded.lock();
            if (held) {
                **held += 1;
            }
        }
    };
    Guarded<int> counter(0);
    try {
        TakesLockOnDestruction taker{counter};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(counter.is_poisoned());
    EXPECT_EQ(**counter.lock(), 1);
}

TEST(Guarded, SerialisesConcurrentWriters) {
    Guarded<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < 10000; ++i) {
                **counter.lock() += 1;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(**counter.lock(), 40000);
}

}  // namespace
}  // namespace quorvex
