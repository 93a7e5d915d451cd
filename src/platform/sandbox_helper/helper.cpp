#include "helper.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <exception>
#include <expected>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "confinement.hpp"
#include "core/sandbox_protocol.hpp"
#include "core/sandbox_text.hpp"
#include "script_context.hpp"

namespace quorvex::sandbox_helper {
namespace {

namespace protocol = sandbox::protocol;

// Asks to be killed when the browser dies, so that a script that never ends cannot outlive it.
// The browser may already have died before the request was made; then the parent is no longer
// the one named on the command line and the helper leaves at once.
bool bind_lifetime_to_parent(std::span<char*> arguments) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        return false;
    }
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != protocol::kParentPidOption) {
            continue;
        }
        const std::string_view text = arguments[i + 1];
        pid_t expected_parent = 0;
        const auto parsed =
            std::from_chars(text.data(), text.data() + text.size(), expected_parent);
        return parsed.ec == std::errc{} && getppid() == expected_parent;
    }
    return true;
}

// When memory runs short for the whole system, the kernel should pick this process, not the
// browser. Raising one's own score needs no privilege; if it fails, nothing else depends on it.
void volunteer_for_out_of_memory_kill() {
    std::ofstream("/proc/self/oom_score_adj") << "1000";
}

// Reads exactly `count` bytes from stdin; false when it ends or fails first.
bool read_exactly(std::size_t count, std::string& bytes) {
    bytes.resize(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = read(STDIN_FILENO, bytes.data() + done, count - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

std::expected<std::string, std::string> read_script() {
    std::string length;
    std::string code;
    if (!read_exactly(protocol::kLengthBytes, length) ||
        !read_exactly(protocol::decode_length(length), code)) {
        return std::unexpected("the script arrived cut short");
    }
    return code;
}

bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

bool write_answer(char tag, std::string_view text) {
    return write_all(protocol::answer_header(tag, text.size())) && write_all(text);
}

bool write_answer(char tag, const JsString& text) {
    const JSChar* units = JSStringGetCharactersPtr(text.get());
    // JSChar is its own integer type, so the code units are copied rather than reinterpreted.
    const std::u16string utf16(units, units + JSStringGetLength(text.get()));
    return write_answer(tag, sandbox::utf16_to_utf8(utf16));
}

// Writes the confinement record that comes before the answer; see core/sandbox_protocol.hpp.
bool write_confinement_report(const Confinement& confinement) {
    return write_answer(protocol::kConfinementTag, confinement.report());
}

int run(std::span<char*> arguments, const AddGlobals& add_globals) {
    if (!bind_lifetime_to_parent(arguments)) {
        return 1;
    }
    volunteer_for_out_of_memory_kill();
    Confinement confinement;
    confinement.before_engine();
    // The context is made before the script is read: a helper started ahead of need is then
    // ready to evaluate the moment the script arrives. The engine keeps its default options, JIT
    // included: without the JIT, start-up was no faster, and arithmetic loops ran about eight
    // times slower.
    auto context = ScriptContext::create();
    if (!context) {
        return write_answer(protocol::kHelperFailureTag, context.error()) ? 0 : 1;
    }
    if (add_globals) {
        add_globals((*context)->global_context());
    }
    confinement.before_script();
    if (!write_confinement_report(confinement)) {
        return 1;
    }
    const auto code = read_script();
    if (!code) {
        return write_answer(protocol::kHelperFailureTag, code.error()) ? 0 : 1;
    }
    const ScriptOutcome outcome = (*context)->evaluate(sandbox::utf8_to_utf16(*code));
    const char tag = outcome.threw ? protocol::kErrorTag : protocol::kValueTag;
    return write_answer(tag, outcome.display_text) ? 0 : 1;
}

}  // namespace

int run_helper(std::span<char*> arguments, const AddGlobals& add_globals) {
    try {
        return run(arguments, add_globals);
    } catch (const std::exception& error) {
        // Out of memory while copying the script is the likely case; the browser is told why.
        write_answer(protocol::kHelperFailureTag, error.what());
        return 0;
    } catch (...) {
        return 1;
    }
}

}  // namespace quorvex::sandbox_helper
