#pragma once

// The conversation between the browser and the script helper (quorvex-script-sandbox). The
// helper is built from the same tree as the browser, so the two sides share these constants
// instead of negotiating a version.
//
// Browser to helper, on the helper's stdin: the bytes of the script, as they are, up to end of
// file. Nothing else is sent, so any byte (NUL, invalid UTF-8) is just part of the script; the
// helper decodes the script as UTF-8 and replaces invalid sequences with U+FFFD.
//
// Helper to browser, on the helper's stdout: one tag byte, then the text of the answer as UTF-8
// up to end of file. The helper exits with status 0 after a complete answer; the browser trusts
// the answer only then, so a helper that dies half way never passes off a cut answer as whole.
//
// Command line: the helper takes "--parent-pid" and the browser's process id, so that it can
// tell whether the browser died before the helper asked to be killed along with it.

#include <string_view>

namespace quorvex::sandbox::protocol {

// The script completed; the text is the display text of its completion value.
inline constexpr char kValueTag = 'V';
// The script threw or did not parse; the text is the display text of the error.
inline constexpr char kErrorTag = 'X';
// The helper itself could not do its work; the text says why.
inline constexpr char kHelperFailureTag = 'F';

inline constexpr std::string_view kParentPidOption = "--parent-pid";

}  // namespace quorvex::sandbox::protocol
