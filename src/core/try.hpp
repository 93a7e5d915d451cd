#pragma once

// Error propagation for std::expected. QUORVEX_TRY(expression) evaluates an expected value; on
// an error it returns that error from the enclosing function, otherwise it yields the value (or
// nothing, for expected<void, E>). The enclosing function must return a std::expected whose
// error type the error converts to.
//
//     auto url = QUORVEX_TRY(reader.text("url"));
//     QUORVEX_TRY(save(file));
//
// A statement expression is the only form that can both return from the caller and yield a
// value; GCC and Clang both accept it, and __extension__ tells -Wpedantic that it is meant.

#include <expected>
#include <utility>

#define QUORVEX_TRY(...)                                                    \
    __extension__({                                                         \
        auto quorvex_try_result_ = (__VA_ARGS__);                           \
        if (!quorvex_try_result_.has_value()) {                             \
            return std::unexpected(std::move(quorvex_try_result_).error()); \
        }                                                                   \
        std::move(quorvex_try_result_).value();                             \
    })
