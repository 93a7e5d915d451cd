/*
 * Turns the exception being handled into text by rethrowing it inside a fresh try, and logs entry
 * failures through the host logger.
 */
#include "core/entry_guard.hpp"

#include <exception>

#include "core/log.hpp"

namespace quorvex {

std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown exception";
    }
}

void log_entry_failure(std::string_view what, std::string_view reason) {
    log::host()->error("{} failed: {}", what, reason);
}

}  // namespace quorvex
