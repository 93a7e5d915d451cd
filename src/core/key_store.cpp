/*
 * Keeps the AI page's key map in the desktop secret store when one answers, and otherwise in a
 * private file, with one mutex per store. Both load and save try the backend first. A kNoService
 * fault sends them to the file, and a kRefused fault ends them with an error, leaving the keys
 * where they are. A successful keyring save deletes the file copy, while a load from an empty
 * keyring still reads the file, so keys move from the file to the keyring at the first save that
 * reaches it. key_store_rows exposes load and save as worker commands.
 */
#include "core/key_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "core/args.hpp"
#include "core/files.hpp"
#include "core/log.hpp"
#include "core/try.hpp"

namespace quorvex {
namespace {

// Only the user may read or write the file, from the moment it is created.
constexpr mode_t kUserOnly = 0600;

// open_file reports the operating system's description of the fault, so a missing file is
// recognised by comparing against the ENOENT text rather than against an errno value.
bool is_missing_file_error(const std::string& error) {
    return error == files::os_error_text(ENOENT);
}

// A file that someone made readable by others since it was written is made private again.
void keep_user_only(const files::UniqueFd& fd) {
    // Only the group and other permission bits (077) are tested, so a file at 0644 becomes 0600
    // while one at 0600 or 0400 is left alone. A failed fstat or fchmod is ignored and never stops
    // the keys from being read.
    struct stat status {};
    if (::fstat(fd.get(), &status) == 0 && (status.st_mode & 077) != 0) {
        (void)::fchmod(fd.get(), kUserOnly);
    }
}

// For example, refused("give the keys", fault) gives "the desktop keyring did not give the keys: "
// followed by the fault's reason.
std::string refused(std::string_view what, const SecretFault& fault) {
    return "the desktop keyring did not " + std::string(what) + ": " + fault.reason;
}

}  // namespace

// Any value other than kSecretService is named "file".
std::string_view protection_name(KeyProtection protection) {
    return protection == KeyProtection::kSecretService ? "keyring" : "file";
}

// The size is checked first, so oversized text is never parsed. Parsing without exceptions turns
// malformed JSON into a discarded value, which is handed to decode_text_map; the text passes only
// when that decoding succeeds.
bool is_key_map_text(std::string_view text) {
    if (text.size() > kKeyMapLimit) {
        return false;
    }
    const auto map = nlohmann::json::parse(text, nullptr, false);
    return decode_text_map(map).has_value();
}

KeyStore::KeyStore(std::unique_ptr<SecretBackend> backend, std::filesystem::path fallback_file)
    : backend_(std::move(backend)), fallback_file_(std::move(fallback_file)) {}

std::expected<std::optional<std::string>, std::string> KeyStore::read_file() {
    // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
    // waiting on a pipe. A missing file is not an error here: it means no keys were ever saved to
    // the file.
    auto fd = files::open_file(fallback_file_, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd) {
        if (is_missing_file_error(fd.error())) {
            return std::nullopt;
        }
        return std::unexpected("the saved keys could not be read: " + fd.error());
    }
    // Rejects a folder, pipe, device or socket at this path before anything is read; the size
    // itself is not used.
    if (auto size = files::regular_file_size(*fd); !size) {
        return std::unexpected("the saved keys could not be read: " + size.error());
    }
    keep_user_only(*fd);
    // Reading fails once more than kKeyMapLimit bytes arrive, the same limit save enforces through
    // is_key_map_text.
    auto text = files::read_whole_file(*fd, kKeyMapLimit);
    if (!text) {
        return std::unexpected("the saved keys could not be read: " + text.error());
    }
    return std::optional<std::string>(std::move(*text));
}

std::expected<void, std::string> KeyStore::write_file(std::string_view text) {
    // kUserOnly gives the new file 0600 from creation, and the rename means a load sees either the
    // old map or the new one.
    if (auto written = files::write_file_atomically(fallback_file_, text, kUserOnly); !written) {
        return std::unexpected("the keys could not be saved: " + written.error());
    }
    return {};
}

void KeyStore::remove_file() {
    std::error_code error;
    // With an error_code, a file that is already gone is not an error, so only a real failure to
    // delete is logged, and the save still reports the keyring.
    if (std::filesystem::remove(fallback_file_, error); error) {
        log::host()->warn("the keys moved to the desktop keyring, but their old file stays: {}",
                          error.message());
    }
}

// Must not take mutex_: load and save hold it for the whole backend call, so waiting for it would
// wait for the very call this is meant to end.
void KeyStore::cancel() {
    // Not under the lock: the call to end may hold it.
    if (backend_) {
        backend_->cancel();
    }
}

std::expected<KeyStoreReading, std::string> KeyStore::load() {
    // Held across the backend call and the file read, so a concurrent save cannot delete or
    // replace the file between them.
    std::lock_guard lock(mutex_);
    if (backend_) {
        auto secret = backend_->lookup();
        if (secret && *secret) {
            return KeyStoreReading{std::move(*secret), KeyProtection::kSecretService};
        }
        // A refusal ends the load without reading the file.
        if (!secret && secret.error().kind == SecretFault::Kind::kRefused) {
            return std::unexpected(refused("give the keys", secret.error()));
        }
        if (secret) {
            // Keys saved while no Secret Service ran stay in the file until the next save moves
            // them.
            auto file = QUORVEX_TRY(read_file());
            // With neither a keyring entry nor a file, the protection reported is the keyring,
            // because the next save tries the keyring first.
            return file ? KeyStoreReading{std::move(file), KeyProtection::kUserOnlyFile}
                        : KeyStoreReading{std::nullopt, KeyProtection::kSecretService};
        }
        // Only a kNoService fault reaches here; the file alone serves this call.
        log::host()->info("no Secret Service answers ({}); API keys are kept in a user-only file",
                          secret.error().reason);
    }
    return KeyStoreReading{QUORVEX_TRY(read_file()), KeyProtection::kUserOnlyFile};
}

std::expected<KeyProtection, std::string> KeyStore::save(std::string_view key_map_text) {
    if (!is_key_map_text(key_map_text)) {
        return std::unexpected(std::string("the key map must be a JSON object of texts"));
    }
    // Validation runs before the lock, so a malformed map is rejected without waiting for a call
    // in progress.
    std::lock_guard lock(mutex_);
    if (backend_) {
        auto stored = backend_->store(key_map_text);
        if (stored) {
            // The file copy is deleted only after the keyring accepted the map, so a failed
            // keyring save never loses it.
            remove_file();
            return KeyProtection::kSecretService;
        }
        // A refusal leaves both the keyring and the file unchanged rather than writing the keys to
        // the file.
        if (stored.error().kind == SecretFault::Kind::kRefused) {
            return std::unexpected(refused("store the keys", stored.error()));
        }
        log::host()->info("no Secret Service answers ({}); API keys are kept in a user-only file",
                          stored.error().reason);
    }
    QUORVEX_TRY(write_file(key_map_text));
    return KeyProtection::kUserOnlyFile;
}

std::vector<CommandRow> key_store_rows(KeyStore& store) {
    using enum Runs;
    // Both handlers hold store by reference, so the store must outlive the returned rows.
    return {
        {"keystore.load", kWorker,
         [&store](const nlohmann::json&) -> CommandResult {
             const auto reading = QUORVEX_TRY(store.load());
             // keys is JSON null when nothing was saved, and otherwise the saved text as a JSON
             // string, not parsed into an object.
             const nlohmann::json answer = {
                 {"keys", reading.keys ? nlohmann::json(*reading.keys) : nlohmann::json()},
                 {"protection", protection_name(reading.protection)},
             };
             return to_json_text(answer);
         },
         Callers::kAiOrSelfTestPage},
        {"keystore.save", kWorker,
         [&store](const nlohmann::json& args) -> CommandResult {
             // The argument only has to be text here; save checks that it is a key map.
             const auto keys = QUORVEX_TRY(ArgReader("keystore.save", args).text("keys"));
             const auto protection = QUORVEX_TRY(store.save(keys));
             return to_json_text(nlohmann::json{{"protection", protection_name(protection)}});
         },
         Callers::kAiPage},
    };
}

}  // namespace quorvex
