/*
 * Restricts the browser to its games pages while kids mode is on, and guards the way out. Entering
 * requires a 4-digit PIN, which is hashed with PBKDF2-SHA256 and a random salt. Leaving requires
 * that PIN, with a lockout after repeated wrong entries. When kids mode is on without a stored
 * PIN, leaving instead requires answering a multiplication question and then choosing a new PIN. A
 * JSON file beside the engine configuration records whether to start in kids mode and the PIN
 * hash, and start reads it. All state is under mutex_; slow hashing runs outside the lock, and the
 * state is checked again afterwards. The listener is called with no lock held. refusal, may_load
 * and with_kids_rules apply the restrictions to commands and frame loads.
 */
#include "core/kids_mode.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <random>
#include <utility>

#include "core/config.hpp"
#include "core/files.hpp"
#include "core/log.hpp"
#include "core/navigation.hpp"
#include "core/try.hpp"
#include "core/url/url.hpp"

namespace quorvex::kids {
namespace {

// The short games address; games_page_path maps it to the hub page, but may_load refuses it as a
// frame URI.
constexpr std::string_view kGamesAddress = "quorvex://games";
constexpr std::string_view kHubPage = "games.html";
constexpr std::string_view kGamesFolder = "games";
constexpr std::string_view kStoredChoiceFileName = "kids.json";
constexpr std::string_view kPinKdf = "pbkdf2-sha256";
// The salt is 16 random bytes and the hash is the 32-byte SHA-256 output; both are stored as
// lowercase hex, 32 and 64 characters.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Accepts "<base>.html" whose base is non-empty and made only of lowercase letters, digits and
// hyphens. "snake-2.html" passes, while ".html", "Snake.html" and "a.b.html" fail, so a name can
// hold no dot or slash before the suffix.
bool is_game_page_name(std::string_view name) {
    constexpr std::string_view kSuffix = ".html";
    if (!name.ends_with(kSuffix) || name.size() == kSuffix.size()) {
        return false;
    }
    const std::string_view base = name.substr(0, name.size() - kSuffix.size());
    return std::ranges::all_of(
        base, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Each byte becomes two lowercase digits, high nibble first: the byte 0xa7 gives "a7", so the text
// is always twice the byte count.
std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

// The inverse of to_hex, and as strict: odd length or any character outside 0-9 and a-f, uppercase
// included, gives nothing. Empty text gives empty bytes.
std::optional<std::string> from_hex(std::string_view text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// Accepts exactly four members with the expected kdf name. A negative or fractional iteration
// count fails is_number_unsigned, and the salt and hash must decode to exactly 16 and 32 bytes.
// The uint32 cast comes before the range check, but a value is returned only when the count is
// within 1 to 100,000,000, which fits.
std::optional<PinHash> decode_pin_hash(const nlohmann::json& value) {
    if (!value.is_object() || value.size() != 4 || value.value("kdf", "") != kPinKdf) {
        return std::nullopt;
    }
    const auto iterations = value.find("iterations");
    const auto salt = value.find("salt");
    const auto hash = value.find("hash");
    if (iterations == value.end() || !iterations->is_number_unsigned() || salt == value.end() ||
        !salt->is_string() || hash == value.end() || !hash->is_string()) {
        return std::nullopt;
    }
    const auto count = iterations->get<std::uint64_t>();
    PinHash decoded{static_cast<std::uint32_t>(count), salt->get<std::string>(),
                    hash->get<std::string>()};
    const auto salt_bytes = from_hex(decoded.salt);
    const auto hash_bytes = from_hex(decoded.hash);
    // A count below the one new hashes use would let a file with a weakened hash through.
    if (count < 1 || count > 100'000'000 || !salt_bytes || salt_bytes->size() != kSaltBytes ||
        !hash_bytes || hash_bytes->size() != kHashBytes) {
        return std::nullopt;
    }
    return decoded;
}

// One Mersenne Twister per thread, seeded once from std::random_device; both bounds are included.
int uniform_from_device(int low, int high) {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(low, high)(generator);
}

// Nothing when args is not an object or the key is missing or not a string, so callers treat all
// three the same.
std::optional<std::string> text_argument(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) {
        return std::nullopt;
    }
    const auto found = args.find(key);
    if (found == args.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace

// Returns the page file's path relative to the pages folder: the short address and a single
// "games.html" segment both give "games.html", and the segments ["games", "snake.html"] give
// "games/snake.html". Any other path, a port, credentials, query or fragment gives nothing.
std::optional<std::string> games_page_path(std::string_view address) {
    if (address == kGamesAddress) {
        return std::string(kHubPage);
    }
    // Only the exact spelling is accepted, so that no other text can be read as one of these
    // pages by a later, more lenient step: the parse must give back the address unchanged.
    const auto parsed = url::parse(address);
    if (!parsed || parsed->href() != address || parsed->scheme != config::kPageScheme ||
        parsed->host != config::kPageHost || parsed->port || !parsed->username.empty() ||
        !parsed->password.empty() || parsed->query || parsed->fragment ||
        parsed->has_opaque_path()) {
        return std::nullopt;
    }
    // Opaque paths are excluded above, so the path holds the segment list.
    const auto& segments = std::get<std::vector<std::string>>(parsed->path);
    if (segments.size() == 1 && segments[0] == kHubPage) {
        return std::string(kHubPage);
    }
    if (segments.size() == 2 && segments[0] == kGamesFolder && is_game_page_name(segments[1])) {
        return std::string(kGamesFolder) + "/" + segments[1];
    }
    return std::nullopt;
}

// Exactly four ASCII digits: "0042" passes, while "42", "12345" and " 123" fail.
bool is_valid_pin(std::string_view pin) {
    return pin.size() == 4 && std::ranges::all_of(pin, [](char c) { return c >= '0' && c <= '9'; });
}

// The salt text is kept as given in the result, while the hash is computed from its decoded bytes;
// an empty or non-hex salt is refused. The count is capped at INT32_MAX because OpenSSL takes it
// as an int. OpenSSL returns 1 on success.
std::expected<PinHash, std::string> hash_pin_with_salt(std::string_view pin, std::string_view salt,
                                                       std::uint32_t iterations) {
    const auto salt_bytes = from_hex(salt);
    if (!salt_bytes || salt_bytes->empty()) {
        return std::unexpected(std::string("the salt is not hexadecimal text"));
    }
    if (iterations < 1 || iterations > static_cast<std::uint32_t>(INT32_MAX)) {
        return std::unexpected(std::string("the iteration count is out of range"));
    }
    std::array<unsigned char, kHashBytes> derived{};
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                          reinterpret_cast<const unsigned char*>(salt_bytes->data()),
                          static_cast<int>(salt_bytes->size()), static_cast<int>(iterations),
                          EVP_sha256(), static_cast<int>(derived.size()), derived.data()) != 1) {
        return std::unexpected(std::string("the PIN could not be hashed"));
    }
    return PinHash{iterations, std::string(salt), to_hex(derived.data(), derived.size())};
}

// A fresh salt from OpenSSL's RAND_bytes for each call, so hashing the same PIN twice gives
// different salts and hashes.
std::expected<PinHash, std::string> hash_pin(std::string_view pin, std::uint32_t iterations) {
    std::array<unsigned char, kSaltBytes> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        return std::unexpected(std::string("no random salt could be made"));
    }
    return hash_pin_with_salt(pin, to_hex(salt.data(), salt.size()), iterations);
}

// Rehashes the entry with the stored salt and count, then compares with CRYPTO_memcmp, whose time
// does not depend on where the bytes differ. A stored salt that does not decode makes hashing fail
// and the PIN not match.
bool pin_matches(std::string_view pin, const PinHash& stored) {
    const auto candidate = hash_pin_with_salt(pin, stored.salt, stored.iterations);
    return candidate && candidate->hash.size() == stored.hash.size() &&
           CRYPTO_memcmp(candidate->hash.data(), stored.hash.data(), stored.hash.size()) == 0;
}

// ordered_json keeps start_in_kids_mode before pin in the written text, indented by two spaces;
// pin is written as null when there is none.
std::string encode_stored_choice(const StoredChoice& choice) {
    nlohmann::ordered_json record;
    record["start_in_kids_mode"] = choice.start_in_kids_mode;
    if (choice.pin) {
        record["pin"] = nlohmann::ordered_json{{"kdf", kPinKdf},
                                               {"iterations", choice.pin->iterations},
                                               {"salt", choice.pin->salt},
                                               {"hash", choice.pin->hash}};
    } else {
        record["pin"] = nullptr;
    }
    return record.dump(2);
}

// The size is checked before parsing. A missing or null pin means none, but a pin that is present
// and fails decode_pin_hash rejects the whole record.
std::expected<StoredChoice, std::string> decode_stored_choice(std::string_view text) {
    if (text.size() > kStoredChoiceLimit) {
        return std::unexpected("larger than " + std::to_string(kStoredChoiceLimit) + " bytes");
    }
    const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) {
        return std::unexpected(std::string("not a JSON object"));
    }
    const auto start = value.find("start_in_kids_mode");
    if (start == value.end() || !start->is_boolean()) {
        return std::unexpected(std::string("start_in_kids_mode is not true or false"));
    }
    StoredChoice choice{start->get<bool>(), std::nullopt};
    const auto pin = value.find("pin");
    if (pin != value.end() && !pin->is_null()) {
        choice.pin = decode_pin_hash(*pin);
        if (!choice.pin) {
            return std::unexpected(std::string("the PIN hash is damaged"));
        }
    }
    // So a stored start in kids mode always comes with a PIN to leave by.
    if (choice.start_in_kids_mode && !choice.pin) {
        return std::unexpected(std::string("it starts in kids mode without a PIN hash"));
    }
    return choice;
}

// The file sits beside the engine configuration: for ".../engine.json" the result is
// ".../kids.json".
std::filesystem::path stored_choice_path(const std::filesystem::path& engine_config_file) {
    return engine_config_file.parent_path() / kStoredChoiceFileName;
}

// Every failure gives the default choice, not in kids mode, and every failure after the existence
// check is logged. exists with an error_code also returns false when the check itself fails, so
// that case silently gives the default too.
StoredChoice load_stored_choice(const std::filesystem::path& path) {
    try {
        std::error_code missing;
        if (!std::filesystem::exists(path, missing)) {
            return {};
        }
        // O_NONBLOCK keeps the open from waiting on a pipe; regular_file_size then rejects
        // anything that is not a regular file.
        auto fd = files::open_file(path, O_RDONLY | O_NONBLOCK);
        if (!fd) {
            log::host()->warn("kids mode: the stored choice was ignored: {}", fd.error());
            return {};
        }
        if (auto size = files::regular_file_size(*fd); !size) {
            log::host()->warn("kids mode: the stored choice was ignored: {}", size.error());
            return {};
        }
        auto text = files::read_whole_file(*fd, kStoredChoiceLimit);
        if (!text) {
            log::host()->warn("kids mode: the stored choice was ignored: {}", text.error());
            return {};
        }
        auto choice = decode_stored_choice(*text);
        if (!choice) {
            log::host()->warn("kids mode: the stored choice was ignored: {}", choice.error());
            return {};
        }
        return *choice;
    } catch (const std::exception& error) {
        log::host()->warn("kids mode: the stored choice was ignored: {}", error.what());
        return {};
    }
}

// Written with the default mode, less the umask; the text holds only the hash and salt, never the
// PIN.
Status save_stored_choice(const std::filesystem::path& path, const StoredChoice& choice) {
    return files::write_file_atomically(path, encode_stored_choice(choice));
}

// Keys are in the page's camelCase; exitBy is "pin" when a PIN hash is held and "gate" otherwise.
nlohmann::json status_json(const ModeStatus& status) {
    return {
        {"active", status.active},
        {"exitBy", status.exit_by == ExitBy::kGate ? "gate" : "pin"},
        {"lockedSeconds", status.locked_seconds},
        {"startNextTime", status.start_next_time},
    };
}

// Fills in a steady clock and uniform_from_device when the options leave them empty, so later code
// never checks for them.
KidsMode::KidsMode(Options options) : options_(std::move(options)) {
    if (!options_.clock) {
        options_.clock = [] { return std::chrono::steady_clock::now(); };
    }
    if (!options_.random) {
        options_.random = &uniform_from_device;
    }
}

bool KidsMode::start(bool start_in_kids_mode) {
    // The file is read before the lock is taken, and an empty path means there is no stored
    // choice.
    const StoredChoice stored = options_.stored_choice_file.empty()
                                    ? StoredChoice{}
                                    : load_stored_choice(options_.stored_choice_file);
    std::lock_guard lock(mutex_);
    start_next_time_ = stored.start_in_kids_mode;
    // The stored PIN is taken only with a stored start, which decode_stored_choice guarantees has
    // one.
    if (stored.start_in_kids_mode) {
        pin_ = stored.pin;
    }
    // The argument can also turn kids mode on; with no stored choice, that gives kids mode without
    // a PIN, left by the gate.
    active_ = stored.start_in_kids_mode || start_in_kids_mode;
    return active_;
}

void KidsMode::set_listener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

bool KidsMode::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

std::chrono::steady_clock::time_point KidsMode::now() const {
    return options_.clock();
}

// Callers hold mutex_. A lock expires by time alone: locked_until_ stays set, and this returns 0
// once it has passed.
int KidsMode::locked_seconds_locked() const {
    if (!locked_until_) {
        return 0;
    }
    const auto left = *locked_until_ - now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    // Rounded up, so that a lock never shows 0 while it still holds.
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

ModeStatus KidsMode::status() const {
    std::lock_guard lock(mutex_);
    return ModeStatus{active_, pin_ ? ExitBy::kPin : ExitBy::kGate, locked_seconds_locked(),
                      start_next_time_};
}

// Called with mutex_ held. The memory flag is set first; with no file path, nothing more is
// stored.
Status KidsMode::store(bool start_next_time, const std::optional<PinHash>& pin) {
    start_next_time_ = start_next_time;
    if (options_.stored_choice_file.empty()) {
        return {};
    }
    // A choice not to start in kids mode keeps no hash: nothing is on disk that is not needed.
    const StoredChoice choice{start_next_time, start_next_time ? pin : std::nullopt};
    if (auto saved = save_stored_choice(options_.stored_choice_file, choice); !saved) {
        return std::unexpected("the choice could not be saved: " + saved.error());
    }
    return {};
}

void KidsMode::reset_checks_locked() {
    wrong_attempts_ = 0;
    locked_until_.reset();
    question_.reset();
    gate_passed_ = false;
}

// The listener is copied under the lock and called after releasing it, so it runs without the lock
// held.
void KidsMode::notify(bool active) {
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener) {
        listener(active);
    }
}

Status KidsMode::enter(std::string_view pin, std::string_view pin_again, bool start_next_time) {
    if (!is_valid_pin(pin)) {
        return std::unexpected(std::string("The PIN must be exactly 4 digits"));
    }
    if (pin != pin_again) {
        return std::unexpected(std::string("The two PINs do not match"));
    }
    // The slow hash is made before the lock is taken, so status questions keep being answered.
    auto hashed = QUORVEX_TRY(hash_pin(pin, options_.pin_iterations));
    {
        std::lock_guard lock(mutex_);
        // Checked again under the lock, because another call may have turned kids mode on while
        // the hash was made.
        if (active_) {
            return std::unexpected(std::string("Kids mode is already on"));
        }
        // Saved before the state changes, so a failed save leaves kids mode off.
        QUORVEX_TRY(store(start_next_time, hashed));
        pin_ = std::move(hashed);
        active_ = true;
        reset_checks_locked();
    }
    notify(true);
    return {};
}

GateQuestion KidsMode::ask_gate() {
    // Both factors are drawn before the lock is taken. A new question replaces an earlier one and
    // clears a gate already passed.
    GateQuestion question{options_.random(kGateSmallest, kGateLargest),
                          options_.random(kGateSmallest, kGateLargest)};
    std::lock_guard lock(mutex_);
    question_ = question;
    gate_passed_ = false;
    return question;
}

Status KidsMode::answer_gate(int answer) {
    std::lock_guard lock(mutex_);
    // Only while kids mode is on without a PIN; with a PIN, the gate is never the way out.
    if (!active_ || pin_) {
        return std::unexpected(std::string("The parent question is not needed"));
    }
    // The question is consumed before the answer is checked, so each question gets one answer:
    // after a wrong answer, a new one must be asked. For 7 and 8, only 56 passes.
    const auto question = std::exchange(question_, std::nullopt);
    if (!question) {
        return std::unexpected(std::string("No parent question was asked"));
    }
    if (answer != question->a * question->b) {
        return std::unexpected(std::string("That answer is not right"));
    }
    gate_passed_ = true;
    return {};
}

Status KidsMode::exit(std::string_view pin, std::optional<std::string_view> pin_again,
                      std::optional<bool> start_next_time) {
    {
        std::lock_guard lock(mutex_);
        if (!active_) {
            return std::unexpected(std::string("Kids mode is not on"));
        }
        // On the gate path, the entry is the new PIN and must be given twice; a passed gate is
        // spent only when leaving succeeds.
        if (!pin_) {
            if (!gate_passed_) {
                return std::unexpected(std::string("Answer the parent question first"));
            }
            if (!is_valid_pin(pin)) {
                return std::unexpected(std::string("The PIN must be exactly 4 digits"));
            }
            if (!pin_again || pin != *pin_again) {
                return std::unexpected(std::string("The two PINs do not match"));
            }
        } else if (const int seconds = locked_seconds_locked(); seconds > 0) {
            return std::unexpected("Too many wrong PINs: try again in " + std::to_string(seconds) +
                                   " seconds");
        }
    }
    // With a PIN the entry is checked, without one the new PIN is hashed; either is slow and
    // runs without the lock. The state is checked again afterwards.
    std::optional<PinHash> stored_pin;
    {
        std::lock_guard lock(mutex_);
        stored_pin = pin_;
    }
    std::optional<PinHash> new_pin;
    bool matches = false;
    if (stored_pin) {
        matches = pin_matches(pin, *stored_pin);
    } else {
        new_pin = QUORVEX_TRY(hash_pin(pin, options_.pin_iterations));
    }
    {
        std::lock_guard lock(mutex_);
        // Compares the PIN held now with the one copied before hashing. If kids mode ended or the
        // PIN changed meanwhile, the work is discarded and no attempt is counted.
        if (!active_ || pin_ != stored_pin) {
            return std::unexpected(std::string("Kids mode changed meanwhile: try again"));
        }
        if (stored_pin && !matches) {
            // The counter restarts at the lockout, so after it expires the full number of attempts
            // is available again.
            if (++wrong_attempts_ >= kAttemptsBeforeLock) {
                wrong_attempts_ = 0;
                locked_until_ = now() + kLockDuration;
                return std::unexpected("Too many wrong PINs: try again in " +
                                       std::to_string(std::chrono::seconds(kLockDuration).count()) +
                                       " seconds");
            }
            return std::unexpected(std::string("That PIN is not right"));
        }
        // The PIN stays held after leaving, so status reports exit by PIN and the next stored
        // choice can use it.
        const std::optional<PinHash>& kept = stored_pin ? stored_pin : new_pin;
        // Without a new word on it, the stored choice stays as it was; a choice made now with
        // the gate's new PIN stores that PIN.
        if (start_next_time) {
            // A save failure returns here, with kids mode still on.
            QUORVEX_TRY(store(*start_next_time, kept));
        } else if (new_pin && start_next_time_) {
            QUORVEX_TRY(store(true, kept));
        }
        pin_ = kept;
        active_ = false;
        reset_checks_locked();
    }
    notify(false);
    return {};
}

// Refuses nothing while kids mode is off. The returned text is one of the fixed error constants,
// which is why a string_view is safe to return.
std::optional<std::string_view> KidsMode::refusal(
    std::string_view name, const nlohmann::json& args,
    const std::function<std::optional<std::string>(const std::string& tab_id)>& tab_address) const {
    if (!active()) {
        return std::nullopt;
    }
    const auto opens_games = [](const std::optional<std::string>& address) {
        // Surrounding whitespace is trimmed before the check; may_load does no trimming.
        return address && games_page_path(trim_whitespace(*address)).has_value();
    };
    if (name == "create_tab" || name == "navigate_tab") {
        // create_tab without an address would open the new-tab page.
        if (!opens_games(text_argument(args, "url"))) {
            return kOnlyGamesError;
        }
        return std::nullopt;
    }
    if (name == "switch_tab") {
        const auto id = text_argument(args, "tabId");
        // The target tab's current address decides. An unknown tab, a missing tabId or no lookup
        // function refuses the switch.
        if (!id || !tab_address || !opens_games(tab_address(*id))) {
            return kOnlyGamesError;
        }
        return std::nullopt;
    }
    if (name == "script_execute") {
        return kNoScriptsError;
    }
    if (name == "shell.open" || name == "shell.openDownloads") {
        return kNothingExternalError;
    }
    // Every command not named above passes unchanged.
    return std::nullopt;
}

bool KidsMode::may_load(std::string_view uri) const {
    if (!active()) {
        return true;
    }
    // A frame starts on the empty document before it loads its page.
    return uri == "about:blank" || (games_page_path(uri).has_value() && uri != kGamesAddress);
}

std::vector<CommandRow> with_kids_rules(
    std::vector<CommandRow> rows, const KidsMode& kids,
    std::function<std::optional<std::string>(const std::string& tab_id)> tab_address) {
    for (CommandRow& row : rows) {
        // kids is captured by reference, so it must outlive the rows; tab_address is copied into
        // each row. Kids mode is checked on every call, so turning it on later takes effect
        // without rebuilding the rows.
        row.handler = [name = row.name, handler = std::move(row.handler), &kids, tab_address](
                          const nlohmann::json& args, const Caller& caller) -> CommandResult {
            if (const auto refused = kids.refusal(name, args, tab_address)) {
                return std::unexpected(std::string(*refused));
            }
            return handler(args, caller);
        };
    }
    return rows;
}

}  // namespace quorvex::kids
