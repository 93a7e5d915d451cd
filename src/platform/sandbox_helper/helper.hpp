#pragma once

// The life of the script helper (quorvex-script-sandbox): bind its lifetime to the browser's,
// confine itself, start the engine, read one script, answer its display text and exit. The
// browser starts it for each script_execute call, passes the script on stdin and reads the answer
// on stdout (see core/sandbox_protocol.hpp). Limits are enforced from outside: the browser kills
// this process when the script runs too long or uses too much memory, so nothing here needs to be
// interruptible.

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <span>

namespace quorvex::sandbox_helper {

// Adds globals of its own to the fresh context, after the engine has started and before the
// helper confines itself for good. Only a test build of the helper has any to add.
using AddGlobals = std::function<void(JSGlobalContextRef)>;

// The whole run, as main calls it; answers the process's exit status.
int run_helper(std::span<char*> arguments, const AddGlobals& add_globals = {});

}  // namespace quorvex::sandbox_helper
