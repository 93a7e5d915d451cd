#pragma once

#include <expected>
#include <string>

namespace quorvex {

// The outcome of an operation that answers nothing on success: nothing, or an error text.
using Status = std::expected<void, std::string>;

}  // namespace quorvex
