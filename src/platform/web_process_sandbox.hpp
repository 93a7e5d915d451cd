#pragma once

// Whether the engine's web processes can run in its bubblewrap sandbox. The engine starts them
// through bubblewrap with new namespaces, a private /proc and /dev, and its D-Bus proxy; where
// that cannot work (no bubblewrap, no user namespaces, a container that forbids them) turning
// the sandbox on ends the browser at its first page, so support is tried first, once, with the
// same kind of bubblewrap call.

#include <chrono>
#include <filesystem>
#include <string>

namespace quorvex::platform {

struct SandboxSupport {
    bool works = false;
    // Why the sandbox cannot be used; empty when it works.
    std::string reason;
};

// The engine's helpers, at the paths the engine was built to use.
inline constexpr const char* kBubblewrap = "/usr/bin/bwrap";
inline constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Tries `bubblewrap`: both programs must be there and a sandboxed `true` must succeed within
// `timeout`; one that takes longer is stopped and counts as not working.
SandboxSupport try_bubblewrap(const std::filesystem::path& bubblewrap,
                              const std::filesystem::path& dbus_proxy,
                              std::chrono::milliseconds timeout);

// try_bubblewrap with the engine's own helpers, tried on the first call only.
const SandboxSupport& web_process_sandbox_support();

}  // namespace quorvex::platform
