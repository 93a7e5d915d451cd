#pragma once

// The one exception boundary. Every place where control enters this program's code from outside
// it (a GLib callback, a worker task, a main-thread task, a command handler) runs its body through
// `guard_entry`, so that no exception unwinds into GLib or ends a thread. What was thrown is
// logged and becomes an error value; in practice only allocation failure gets here, since the
// code itself reports errors as values.

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quorvex {

// The text of the exception being handled; call only inside a catch block.
std::string describe_current_exception();

// Logs a failure at an entry under the host's target.
void log_entry_failure(std::string_view what, std::string_view reason);

namespace detail {
template <typename T>
struct IsStringExpected : std::false_type {};
template <typename T>
struct IsStringExpected<std::expected<T, std::string>> : std::true_type {};
}  // namespace detail

// Runs `body` and answers what it returns. When it throws, the failure is logged and the answer
// is an error "<what> failed: <reason>". A body that already answers expected<T, std::string>
// gives that type back (its own errors pass through); any other body gives
// expected<its result, std::string>.
template <typename Body>
auto guard_entry(std::string_view what, Body&& body) noexcept {
    using Returned = std::invoke_result_t<Body>;
    using Answer = std::conditional_t<detail::IsStringExpected<Returned>::value, Returned,
                                      std::expected<Returned, std::string>>;
    try {
        if constexpr (std::is_void_v<Returned>) {
            std::forward<Body>(body)();
            return Answer{};
        } else {
            return Answer(std::forward<Body>(body)());
        }
    } catch (...) {
        std::string reason;
        try {
            reason = describe_current_exception();
            log_entry_failure(what, reason);
            return Answer(std::unexpected(std::string(what) + " failed: " + reason));
        } catch (...) {
            // Out of memory even for the message: the caller still gets an error, without text.
            return Answer(std::unexpected(std::string()));
        }
    }
}

}  // namespace quorvex
