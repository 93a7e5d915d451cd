#pragma once

// The conversation between the browser and the script helper (quorvex-script-sandbox). The
// helper is built from the same tree as the browser, so the two sides share these constants
// instead of negotiating a version.
//
// Browser to helper, on the helper's stdin: the length of the script in bytes as an unsigned
// 64-bit little-endian number, then the bytes of the script as they are. Any byte (NUL, invalid
// UTF-8) is just part of the script; the helper decodes it as UTF-8 and replaces invalid
// sequences with U+FFFD. The length, rather than end of file, marks the end: a process that the
// browser starts at the same moment holds a copy of every descriptor until its exec closes them,
// which can hold back end of file by milliseconds.
//
// Helper to browser, on the helper's stdout: one tag byte, the length of the answer in bytes in
// the same form, then the answer as UTF-8. The length makes an answer recognisably whole: a
// helper that dies half way never passes off a cut answer as complete, and the browser need not
// wait for the helper's exit (tearing down the engine's address space takes several
// milliseconds) to know that the answer is all there.
//
// Before it reads the script, the helper confines itself and writes one confinement record in the
// same form as an answer: the tag kConfinementTag, the length, then a line of text that says which
// confinements took effect, for the browser's debug log. A helper may also write none; the
// answer follows either way.
//
// Command line: the helper takes "--parent-pid" and the browser's process id, so that it can
// tell whether the browser died before the helper asked to be killed along with it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex::sandbox::protocol {

// The script completed; the text is the display text of its completion value.
inline constexpr char kValueTag = 'V';
// The script threw or did not parse; the text is the display text of the error.
inline constexpr char kErrorTag = 'X';
// The helper itself could not do its work; the text says why.
inline constexpr char kHelperFailureTag = 'F';

// The confinement record that comes before the answer.
inline constexpr char kConfinementTag = 'C';

inline constexpr std::size_t kLengthBytes = 8;
inline constexpr std::size_t kAnswerHeaderBytes = 1 + kLengthBytes;

inline constexpr std::string_view kParentPidOption = "--parent-pid";

inline std::string encode_length(std::uint64_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < kLengthBytes; ++i) {
        bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// The length in the first kLengthBytes of `bytes`.
inline std::uint64_t decode_length(std::string_view bytes) {
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i) {
        length |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    return length;
}

// The tag and length that go before an answer of `length` bytes.
inline std::string answer_header(char tag, std::uint64_t length) {
    return std::string(1, tag) + encode_length(length);
}

}  // namespace quorvex::sandbox::protocol
