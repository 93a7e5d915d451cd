#pragma once

// Kids mode: the browser handed to a child. While it is on, pages may open only the games hub and
// its game pages, nothing is handed to the system, no script runs in the sandbox, and the way out
// is a parent's 4-digit PIN (or, when none was chosen yet, a multiplication question and then a
// new PIN). This file holds the rules and the state; the platform only applies them.
//
// The PIN itself is never kept: only a salted PBKDF2 hash of it, in memory for the run and, when
// the parent asks to start in kids mode next time, in a small file beside the engine setting.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/dispatcher.hpp"
#include "core/status.hpp"

namespace quorvex::kids {

using ::quorvex::Status;

// ---- What a page may open ----------------------------------------------------------------

// The embedded page path ("games.html" or "games/<name>.html") that `address` names, when it is
// one a child may open: exactly "quorvex://games", or an app://localhost address of the hub or of
// a page directly under games/ whose name is lower-case letters, digits and hyphens. Queries,
// fragments, ports, credentials, encoded or climbing paths are not accepted.
std::optional<std::string> games_page_path(std::string_view address);

// ---- The PIN -----------------------------------------------------------------------------

// Exactly four ASCII digits.
bool is_valid_pin(std::string_view pin);

// A salted PBKDF2-HMAC-SHA256 hash; salt and hash are kept as lower-case hexadecimal text.
struct PinHash {
    std::uint32_t iterations = 0;
    std::string salt;
    std::string hash;

    bool operator==(const PinHash&) const = default;
};

// The work factor of new hashes. A stored hash keeps the count it was made with.
inline constexpr std::uint32_t kPinIterations = 600'000;

// Hashes `pin` with a fresh random salt.
std::expected<PinHash, std::string> hash_pin(std::string_view pin,
                                             std::uint32_t iterations = kPinIterations);
// Hashes `pin` with the given salt (hexadecimal text), for checking and for tests.
std::expected<PinHash, std::string> hash_pin_with_salt(std::string_view pin, std::string_view salt,
                                                       std::uint32_t iterations);
// Whether `pin` hashes to `stored`, compared in constant time.
bool pin_matches(std::string_view pin, const PinHash& stored);

// ---- The stored choice -------------------------------------------------------------------

// What survives a restart: whether to start in kids mode, and the PIN's hash to leave it with.
struct StoredChoice {
    bool start_in_kids_mode = false;
    std::optional<PinHash> pin;

    bool operator==(const StoredChoice&) const = default;
};

// A file larger than this is not read at all.
inline constexpr std::size_t kStoredChoiceLimit = 4096;

// The file's text: pretty JSON with the fields in a fixed order.
std::string encode_stored_choice(const StoredChoice& choice);
// The choice in `text`, or an error naming what is wrong with it. A choice to start in kids mode
// needs a well-formed PIN hash: a file that asks to start locked but cannot be unlocked is wrong.
std::expected<StoredChoice, std::string> decode_stored_choice(std::string_view text);

// kids.json beside the engine setting file.
std::filesystem::path stored_choice_path(const std::filesystem::path& engine_config_file);

// Reads the choice at `path`; a missing, oversized or damaged file gives the default (no kids
// mode) and, for the last two, a log line. Never fails.
StoredChoice load_stored_choice(const std::filesystem::path& path);
// Replaces the file at `path` in one step.
Status save_stored_choice(const std::filesystem::path& path, const StoredChoice& choice);

// ---- The parent gate ---------------------------------------------------------------------

// A multiplication of two numbers from 6 to 12.
struct GateQuestion {
    int a = 0;
    int b = 0;
};

inline constexpr int kGateSmallest = 6;
inline constexpr int kGateLargest = 12;

// ---- The mode ----------------------------------------------------------------------------

// How the current mode can be left.
enum class ExitBy {
    kPin,   // the PIN chosen on entering (or stored from an earlier run)
    kGate,  // no PIN yet: the parent gate, then a new PIN
};

// What pages are told about the mode.
struct ModeStatus {
    bool active = false;
    ExitBy exit_by = ExitBy::kPin;
    // Whole seconds until PIN entry opens again; 0 when it is open.
    int locked_seconds = 0;
    bool start_next_time = false;
};

nlohmann::json status_json(const ModeStatus& status);

inline constexpr int kAttemptsBeforeLock = 3;
inline constexpr std::chrono::seconds kLockDuration{60};

// The texts of the refusals pages receive.
inline constexpr std::string_view kOnlyGamesError =
    "Kids mode is on: only the games hub and its games can be opened";
inline constexpr std::string_view kNoScriptsError = "Kids mode is on: scripts cannot be run";
inline constexpr std::string_view kNothingExternalError =
    "Kids mode is on: nothing can be opened outside the browser";

class KidsMode {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // A uniform integer from `low` to `high`, both included.
    using Random = std::function<int(int low, int high)>;
    // Called after the mode turned on or off, outside the mode's lock.
    using Listener = std::function<void(bool active)>;

    struct Options {
        // Where the choice is stored; nothing is stored when empty.
        std::filesystem::path stored_choice_file;
        Clock clock;    // the steady clock unless set
        Random random;  // a random device unless set
        std::uint32_t pin_iterations = kPinIterations;
    };

    explicit KidsMode(Options options);

    // At start: the stored choice turns the mode on with its PIN; `start_in_kids_mode` (the
    // command line) turns it on without one when nothing is stored. Answers whether it is on.
    bool start(bool start_in_kids_mode);

    void set_listener(Listener listener);

    bool active() const;
    ModeStatus status() const;

    // Turns the mode on with a new PIN, typed twice. The choice to start in kids mode next time
    // is stored at once, with the PIN's hash when it is on.
    Status enter(std::string_view pin, std::string_view pin_again, bool start_next_time);

    // A new gate question; the previous one is forgotten.
    GateQuestion ask_gate();
    // Checks the answer to the current question. A wrong answer, or none asked, fails and the
    // question is dropped, so every try needs a new one.
    Status answer_gate(int answer);

    // Leaves the mode. With a PIN: `pin` must match; three wrong PINs in a row lock the exit for
    // 60 seconds. Without one: the gate must have been passed, and `pin` typed twice becomes the
    // PIN (stored if `start_next_time` is on). `start_next_time`, when given, replaces the
    // stored choice.
    Status exit(std::string_view pin, std::optional<std::string_view> pin_again,
                std::optional<bool> start_next_time);

    // The refusal text for a call `name` with `args` while the mode is on, or nothing when it
    // may go ahead. `tab_address` gives the address a tab shows, for switching.
    std::optional<std::string_view> refusal(
        std::string_view name, const nlohmann::json& args,
        const std::function<std::optional<std::string>(const std::string& tab_id)>& tab_address)
        const;

    // Whether a tab's view may load `uri` while the mode is on (always, while it is off).
    bool may_load(std::string_view uri) const;

  private:
    std::chrono::steady_clock::time_point now() const;
    int locked_seconds_locked() const;
    Status store(bool start_next_time, const std::optional<PinHash>& pin);
    void notify(bool active);
    // Entering or leaving starts the PIN and parent checks afresh. Called with mutex_ held.
    void reset_checks_locked();

    Options options_;
    mutable std::mutex mutex_;
    bool active_ = false;
    std::optional<PinHash> pin_;
    bool start_next_time_ = false;
    int wrong_attempts_ = 0;
    std::optional<std::chrono::steady_clock::time_point> locked_until_;
    std::optional<GateQuestion> question_;
    bool gate_passed_ = false;
    Listener listener_;
};

// Wraps every row of a command or framework table so that, while `kids` is on, the calls it
// refuses are answered with the refusal text and never reach their handler.
std::vector<CommandRow> with_kids_rules(
    std::vector<CommandRow> rows, const KidsMode& kids,
    std::function<std::optional<std::string>(const std::string& tab_id)> tab_address);

}  // namespace quorvex::kids
