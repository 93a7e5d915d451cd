// The basic URL parser: a state machine that reads the input one code point at a time, the way
// browsers have converged on reading URLs, including their many forgiving quirks.

#include <algorithm>
#include <cstddef>

#include "core/text/utf8.hpp"
#include "core/url/ascii.hpp"
#include "core/url/host.hpp"
#include "core/url/percent_encoding.hpp"
#include "core/url/url.hpp"

namespace quorvex::url {
namespace {

// Stands for the end of the input; no decoded code point can take this value.
constexpr char32_t kEnd = 0xFFFFFFFF;

// The states of the parser. A handler moves on either by setting state_, so the next code point
// goes to the new state, or by reconsume_in, so the same code point is read again there.
enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
};

// Leading and trailing controls and spaces are dropped, and tabs and newlines anywhere, so that
// a URL copied out of a document with its line breaks still works.
std::u32string clean_input(std::string_view input) {
    // Decoding comes before trimming, so trimming and the state machine both work on code points,
    // and pointer_ counts code points rather than bytes.
    std::u32string decoded = text::decode_utf8(input);
    // Covers every C0 control plus the space, 0x20 itself.
    const auto is_c0_or_space = [](char32_t c) { return c <= 0x20; };
    const auto first = std::find_if_not(decoded.begin(), decoded.end(), is_c0_or_space);
    // base() turns the reverse iterator into the position just past the last kept code point, so
    // [first, last) is the kept range.
    const auto last = std::find_if_not(decoded.rbegin(), decoded.rend(), is_c0_or_space).base();
    std::u32string cleaned;
    // When the input is only controls and spaces, first meets last and the result is empty; the
    // parser then sees kEnd at once.
    if (first < last) {
        cleaned.reserve(static_cast<std::size_t>(last - first));
        std::copy_if(first, last, std::back_inserter(cleaned),
                     [](char32_t c) { return c != '\t' && c != '\n' && c != '\r'; });
    }
    return cleaned;
}

// Needs exactly two code points: an ASCII letter, then ":" or "|". "C|" is accepted here and
// becomes "C:" once it is stored as a path segment.
bool is_windows_drive_letter(std::u32string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// Only the ":" spelling counts, because it is checked against stored segments, where "|" has
// already been rewritten.
bool is_normalized_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           text[1] == ':';
}

// "C:" or "C|" followed by the end of the input or by a character that ends a path segment.
bool starts_with_windows_drive_letter(std::u32string_view text) {
    // "C:x" fails the check below, since x does not end a segment, so it is read as an ordinary
    // segment.
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) {
        return false;
    }
    if (text.size() == 2) {
        return true;
    }
    const char32_t next = text[2];
    return next == '/' || next == '\\' || next == '?' || next == '#';
}

// Only text is lowercased, so lower must already be lowercase. The four-iterator std::equal also
// requires equal lengths, so "%2ex" never matches.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
        return to_ascii_lower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    });
}

// "." and its percent-encoded spelling.
bool is_single_dot_segment(std::string_view segment) {
    // Case is ignored in the escape, so "%2E" counts as well.
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
           equals_ignoring_ascii_case(segment, "%2e.") ||
           equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Holds one parse: the cleaned input, the cursor pointer_, the current state, the buffers for the
// token being read and the Url being built. run() drives it from the first code point to kEnd.
class Parser {
  public:
    // base may be nullptr. It is only read, and base_ keeps the pointer, so it must outlive the
    // parser.
    Parser(std::string_view input, const Url* base) : input_(clean_input(input)), base_(base) {}

    // Each step gets the code point at pointer_, or kEnd once pointer_ reaches the size, so every
    // parse ends with a kEnd step. A false return from any state abandons the whole parse.
    std::optional<Url> run() {
        for (;;) {
            const char32_t c =
                pointer_ < size() ? input_[static_cast<std::size_t>(pointer_)] : kEnd;
            if (!step(c)) {
                return std::nullopt;
            }
            // A state that reconsumes at kEnd drops pointer_ below the size. The loop then goes
            // round again, and the new state also sees kEnd.
            if (pointer_ >= size()) {
                return std::move(url_);
            }
            ++pointer_;
        }
    }

  private:
    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }

    // The input after the current code point.
    std::u32string_view remaining() const {
        // When pointer_ is on the last code point or on kEnd, the view is empty, so starts_with
        // checks on it are false.
        const auto next = static_cast<std::size_t>(pointer_ + 1);
        return next < input_.size() ? std::u32string_view(input_).substr(next)
                                    : std::u32string_view();
    }

    // The input from the current code point on.
    std::u32string_view from_here() const {
        // Empty when pointer_ sits on kEnd.
        const auto here = static_cast<std::size_t>(pointer_);
        return here < input_.size() ? std::u32string_view(input_).substr(here)
                                    : std::u32string_view();
    }

    bool is_special() const { return url_.is_special(); }

    // A backslash counts as a slash in special URLs, as it always has in browsers.
    bool is_slash(char32_t c) const { return c == '/' || (is_special() && c == '\\'); }

    // The code points that close an authority, host or port. A backslash closes one only in
    // special URLs.
    bool ends_authority(char32_t c) const {
        return c == kEnd || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\');
    }

    // std::get throws if url_.path holds the opaque-path string rather than segments.
    std::vector<std::string>& segments() { return std::get<std::vector<std::string>>(url_.path); }

    // Read the current code point again in the next state.
    void reconsume_in(State state) {
        // run() increments pointer_ after every step, so the decrement makes the next step see the
        // same code point.
        state_ = state;
        --pointer_;
    }

    void start_query() {
        url_.query = "";
        state_ = State::kQuery;
    }

    void start_fragment() {
        url_.fragment = "";
        state_ = State::kFragment;
    }

    // Removes the last path segment, except that a file URL keeps its drive letter.
    void shorten_path() {
        auto& path = segments();
        if (url_.scheme == "file" && path.size() == 1 &&
            is_normalized_windows_drive_letter(path[0])) {
            return;
        }
        if (!path.empty()) {
            path.pop_back();
        }
    }

    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    // Each handler returns false only for input that cannot be parsed, and run() then yields
    // nullopt.
    bool step(char32_t c) {
        switch (state_) {
            case State::kSchemeStart:
                return scheme_start(c);
            case State::kScheme:
                return scheme(c);
            case State::kNoScheme:
                return no_scheme(c);
            case State::kSpecialRelativeOrAuthority:
                return special_relative_or_authority(c);
            case State::kPathOrAuthority:
                return path_or_authority(c);
            case State::kRelative:
                return relative(c);
            case State::kRelativeSlash:
                return relative_slash(c);
            case State::kSpecialAuthoritySlashes:
                return special_authority_slashes(c);
            case State::kSpecialAuthorityIgnoreSlashes:
                return special_authority_ignore_slashes(c);
            case State::kAuthority:
                return authority(c);
            case State::kHost:
                return host(c);
            case State::kPort:
                return port(c);
            case State::kFile:
                return file(c);
            case State::kFileSlash:
                return file_slash(c);
            case State::kFileHost:
                return file_host(c);
            case State::kPathStart:
                return path_start(c);
            case State::kPath:
                return path(c);
            case State::kOpaquePath:
                return opaque_path(c);
            case State::kQuery:
                return query(c);
            case State::kFragment:
                return fragment(c);
        }
        // Reached only if state_ holds a value outside the enumerators.
        return false;
    }

    bool scheme_start(char32_t c) {
        // A scheme must start with an ASCII letter. Anything else, kEnd included, sends the input
        // back as a reference without a scheme.
        if (c != kEnd && is_ascii_alpha(c)) {
            buffer_.push_back(to_ascii_lower(c));
            state_ = State::kScheme;
        } else {
            reconsume_in(State::kNoScheme);
        }
        return true;
    }

    bool scheme(char32_t c) {
        if (c != kEnd && (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.')) {
            // Lowercasing as it goes makes "HTTP:" and "http:" the same scheme.
            buffer_.push_back(to_ascii_lower(c));
            return true;
        }
        if (c != ':') {
            // Not a scheme after all ("a/b" or "1:2"): read everything again as a reference.
            buffer_.clear();
            state_ = State::kNoScheme;
            // run() increments this to 0, so no_scheme starts over on the first code point. kEnd
            // also lands here, as for "abc".
            pointer_ = -1;
            return true;
        }
        url_.scheme = text::encode_utf8(buffer_);
        buffer_.clear();
        if (url_.scheme == "file") {
            state_ = State::kFile;
        } else if (is_special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::kSpecialRelativeOrAuthority;
        } else if (is_special()) {
            state_ = State::kSpecialAuthoritySlashes;
        } else if (remaining().starts_with(U'/')) {
            state_ = State::kPathOrAuthority;
            ++pointer_;
        } else {
            url_.path = std::string();
            state_ = State::kOpaquePath;
        }
        return true;
    }

    bool no_scheme(char32_t c) {
        // With no base there is nothing to resolve against. An opaque base, such as "mailto:x",
        // allows only a fragment: "#f" works, "y" fails.
        if (!base_ || (base_->has_opaque_path() && c != '#')) {
            return false;
        }
        // Copies everything but the fragment. start_fragment consumes the "#" itself.
        if (base_->has_opaque_path()) {
            url_.scheme = base_->scheme;
            url_.path = base_->path;
            url_.query = base_->query;
            start_fragment();
        } else {
            reconsume_in(base_->scheme == "file" ? State::kFile : State::kRelative);
        }
        return true;
    }

    bool special_relative_or_authority(char32_t c) {
        // Only an exact "//" reads an authority. Anything else is resolved relative to the base.
        if (c == '/' && remaining().starts_with(U'/')) {
            state_ = State::kSpecialAuthorityIgnoreSlashes;
            ++pointer_;
        } else {
            reconsume_in(State::kRelative);
        }
        return true;
    }

    bool path_or_authority(char32_t c) {
        if (c == '/') {
            state_ = State::kAuthority;
        } else {
            reconsume_in(State::kPath);
        }
        return true;
    }

    bool relative(char32_t c) {
        // The scheme always comes from the base. The authority and path are copied only when no
        // slash follows, because a slash starts a new path or authority.
        url_.scheme = base_->scheme;
        if (is_slash(c)) {
            state_ = State::kRelativeSlash;
            return true;
        }
        copy_authority_from_base();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != kEnd) {
            url_.query.reset();
            shorten_path();
            reconsume_in(State::kPath);
        }
        return true;
    }

    bool relative_slash(char32_t c) {
        // In special URLs a second slash or backslash means an authority; in other URLs only "/"
        // does.
        if (is_special() && (c == '/' || c == '\\')) {
            state_ = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            state_ = State::kAuthority;
        } else {
            // The path is not copied, so "/x" replaces the base path and only the authority is
            // kept.
            copy_authority_from_base();
            reconsume_in(State::kPath);
        }
        return true;
    }

    bool special_authority_slashes(char32_t c) {
        // Exactly two slashes are consumed here. Fewer or more are handled by the ignore-slashes
        // state, which skips any run of them.
        if (c == '/' && remaining().starts_with(U'/')) {
            state_ = State::kSpecialAuthorityIgnoreSlashes;
            ++pointer_;
        } else {
            reconsume_in(State::kSpecialAuthorityIgnoreSlashes);
        }
        return true;
    }

    bool special_authority_ignore_slashes(char32_t c) {
        // "http:\\\\h" and "http:h" both reach the authority state with h.
        if (c != '/' && c != '\\') {
            reconsume_in(State::kAuthority);
        }
        return true;
    }

    // Splits the text before an "@" into username and password at its first ":". A second "@"
    // means the first one belonged to the credentials and is kept, encoded.
    void take_credentials() {
        if (at_sign_seen_) {
            buffer_.insert(0, U"%40");
        }
        at_sign_seen_ = true;
        for (const char32_t c : buffer_) {
            // password_token_seen_ lasts across calls, so only the first ":" in all the credential
            // text splits; later ones are encoded into the password.
            if (c == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            append_percent_encoded(password_token_seen_ ? url_.password : url_.username, c,
                                   EncodeSet::Userinfo);
        }
        buffer_.clear();
    }

    bool authority(char32_t c) {
        // Every "@" takes the text before it as credentials, so the host is whatever follows the
        // last "@".
        if (c == '@') {
            take_credentials();
        } else if (ends_authority(c)) {
            if (at_sign_seen_ && buffer_.empty()) {
                return false;  // "http://user@/" names no host
            }
            // Everything since the credentials is the host: read it again in the host state.
            pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::kHost;
        } else {
            buffer_.push_back(c);
        }
        return true;
    }

    bool set_host_from_buffer() {
        // On failure buffer_ is left as it is, but the false return ends the parse anyway.
        auto parsed = parse_host(buffer_, !is_special());
        if (!parsed) {
            return false;
        }
        url_.host = std::move(*parsed);
        buffer_.clear();
        return true;
    }

    bool host(char32_t c) {
        // A ":" inside brackets belongs to an IPv6 literal such as "[::1]", so it does not start a
        // port.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) {
                return false;
            }
            state_ = State::kPort;
            return set_host_from_buffer();
        }
        if (ends_authority(c)) {
            if (is_special() && buffer_.empty()) {
                return false;
            }
            reconsume_in(State::kPathStart);
            return set_host_from_buffer();
        }
        if (c == '[') {
            inside_brackets_ = true;
        } else if (c == ']') {
            inside_brackets_ = false;
        }
        // The brackets stay in the buffer, so parse_host sees the whole literal.
        buffer_.push_back(c);
        return true;
    }

    bool port(char32_t c) {
        if (c != kEnd && is_ascii_digit(c)) {
            buffer_.push_back(c);
            return true;
        }
        if (!ends_authority(c)) {
            return false;
        }
        if (!buffer_.empty()) {
            std::uint32_t value = 0;
            for (const char32_t digit : buffer_) {
                // Checking after every digit keeps value small: "65536" fails at its last digit,
                // while "00080" gives 80.
                value = value * 10 + (digit - '0');
                if (value > 65535) {
                    return false;
                }
            }
            const auto port_number = static_cast<std::uint16_t>(value);
            // A port equal to the scheme's default_port is stored as nullopt, so it is not kept.
            url_.port = port_number == default_port(url_.scheme) ? std::nullopt
                                                                 : std::optional(port_number);
            buffer_.clear();
        }
        reconsume_in(State::kPathStart);
        return true;
    }

    bool file(char32_t c) {
        url_.scheme = "file";
        // The host starts as empty text, and is replaced only by the base's host or, after two
        // slashes, by a parsed one.
        url_.host = "";
        if (c == '/' || c == '\\') {
            state_ = State::kFileSlash;
            return true;
        }
        // With no file base, "file:x" simply starts a path.
        if (!base_ || base_->scheme != "file") {
            reconsume_in(State::kPath);
            return true;
        }
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != kEnd) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(from_here())) {
                shorten_path();
            } else {
                segments().clear();  // "file:C:/x" against a file base starts a new drive
            }
            reconsume_in(State::kPath);
        }
        return true;
    }

    bool file_slash(char32_t c) {
        if (c == '/' || c == '\\') {
            state_ = State::kFileHost;
            return true;
        }
        if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            // "/x" against "file:///C:/y" stays on drive C:.
            const auto* base_segments = std::get_if<std::vector<std::string>>(&base_->path);
            // The drive is inherited only when the input itself does not start with a drive
            // letter.
            if (!starts_with_windows_drive_letter(from_here()) && base_segments &&
                !base_segments->empty() &&
                is_normalized_windows_drive_letter(base_segments->front())) {
                segments().push_back(base_segments->front());
            }
        }
        reconsume_in(State::kPath);
        return true;
    }

    bool file_host(char32_t c) {
        // Everything up to the end of the segment is a host candidate, including a drive letter.
        if (!(c == kEnd || c == '/' || c == '\\' || c == '?' || c == '#')) {
            buffer_.push_back(c);
            return true;
        }
        // Steps back so the terminator is read again by whichever state comes next.
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
            // "file://C:/x" has no host: the drive letter stays in the buffer and becomes the
            // first path segment.
            path_buffer_ = text::encode_utf8(buffer_);
            buffer_.clear();
            state_ = State::kPath;
            return true;
        }
        if (buffer_.empty()) {
            url_.host = "";
            state_ = State::kPathStart;
            return true;
        }
        if (!set_host_from_buffer()) {
            return false;
        }
        // The parsed host is compared, so a host that parses to "localhost" is stored as empty.
        if (url_.host == "localhost") {
            url_.host = "";
        }
        state_ = State::kPathStart;
        return true;
    }

    bool path_start(char32_t c) {
        // Special URLs always get a path. One leading slash or backslash is consumed; any other
        // code point is read again as path.
        if (is_special()) {
            state_ = State::kPath;
            if (c != '/' && c != '\\') {
                --pointer_;
            }
        } else if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != kEnd) {
            state_ = State::kPath;
            if (c != '/') {
                --pointer_;
            }
        }
        return true;
    }

    // Adds the segment collected in path_buffer_, resolving "." and "..". The segment ends at
    // c; when that is not a slash, a dot segment still leaves a trailing "/" behind.
    void finish_path_segment(char32_t c) {
        // Decides whether a dot segment leaves an empty trailing segment. A backslash counts as a
        // slash only in special URLs.
        const bool ends_with_slash = is_slash(c);
        // "/a/.." at the end gives ["a"], shortened to [], then [""], which is a trailing slash.
        // "/a/../b" gives ["b"], because the slash after ".." adds nothing.
        if (is_double_dot_segment(path_buffer_)) {
            shorten_path();
            if (!ends_with_slash) {
                segments().emplace_back();
            }
        } else if (is_single_dot_segment(path_buffer_)) {
            if (!ends_with_slash) {
                segments().emplace_back();
            }
        } else {
            // Only the first segment of a file path is rewritten: "|" is outside the path set, so
            // "C|" arrives here unencoded.
            if (url_.scheme == "file" && segments().empty() &&
                is_windows_drive_letter(text::decode_utf8(path_buffer_))) {
                path_buffer_[1] = ':';  // "C|" is an old spelling of "C:"
            }
            segments().push_back(std::move(path_buffer_));
        }
        path_buffer_.clear();
    }

    bool path(char32_t c) {
        // At any terminator the segment so far is finished, even an empty one, so "a//b" keeps an
        // empty segment.
        if (c == kEnd || is_slash(c) || c == '?' || c == '#') {
            finish_path_segment(c);
            if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            }
        } else {
            append_percent_encoded(path_buffer_, c, EncodeSet::Path);
        }
        return true;
    }

    bool opaque_path(char32_t c) {
        auto& text = std::get<std::string>(url_.path);
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c == ' ') {
            // A space right before the query or fragment is encoded, so that serializing and
            // parsing again (which strips trailing spaces) gives the same path back.
            const std::u32string_view rest = remaining();
            // A space is kept only when neither "?" nor "#" follows it, so "a b" keeps its space
            // and "a ?" gives "a%20".
            text += rest.starts_with(U'?') || rest.starts_with(U'#') ? "%20" : " ";
        } else if (c != kEnd) {
            // The C0 control set leaves printable ASCII, and so "<" and "\"", unencoded in an
            // opaque path.
            append_percent_encoded(text, c, EncodeSet::C0Control);
        }
        return true;
    }

    bool query(char32_t c) {
        if (c == '#') {
            start_fragment();
        } else if (c != kEnd) {
            // The query was set by start_query, so it holds a value here. Special schemes also
            // encode "'".
            append_percent_encoded(*url_.query, c,
                                   is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        return true;
    }

    bool fragment(char32_t c) {
        if (c != kEnd) {
            append_percent_encoded(*url_.fragment, c, EncodeSet::Fragment);
        }
        return true;
    }

    std::u32string input_;
    const Url* base_;
    Url url_;
    State state_ = State::kSchemeStart;
    // Signed, because the scheme state sets it to -1 and run() then increments it to 0.
    std::ptrdiff_t pointer_ = 0;
    std::u32string buffer_;    // raw code points of the scheme, credentials, host or port
    std::string path_buffer_;  // the percent-encoded path segment being read
    // Lasts through the authority: it makes later "@"s encoded into the credentials and an empty
    // host after one an error.
    bool at_sign_seen_ = false;
    // Turned on by "[" and off by "]", so only colons outside an IPv6 literal start a port.
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

}  // namespace

// Returns nullopt for input that cannot be parsed, or that needs a base when base is nullptr or
// has an opaque path.
std::optional<Url> parse(std::string_view input, const Url* base) {
    return Parser(input, base).run();
}

}  // namespace quorvex::url
