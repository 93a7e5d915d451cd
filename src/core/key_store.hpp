#pragma once

// The AI page's key store: one entry, "qai_keys", holding the page's key map (provider id to API
// key) as the JSON text the page saved. The keys are kept by the desktop's Secret Service, which
// encrypts them at rest. Where no Secret Service runs at all, they are kept in a file in the
// user's data folder that only the user may read, and every answer says which of the two holds
// them, so that the page can tell the user plainly how the keys are protected.
//
// Nothing here writes a key into a log or an error text: errors describe what failed, never
// what was being stored.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dispatcher.hpp"

namespace quorvex {

inline constexpr std::string_view kKeyStoreEntry = "qai_keys";

// The largest key map accepted; five keys and their JSON take a few hundred bytes.
inline constexpr std::size_t kKeyMapLimit = 64 * 1024;

// Why the Secret Service did not do what was asked.
struct SecretFault {
    enum class Kind {
        kNoService,  // nothing answers on the desktop: the keys may go to the file instead
        kRefused,    // the service answered and failed or declined: the keys stay where they are
    };
    Kind kind;
    std::string reason;
};

// The desktop's secret store, holding the one entry. Calls may block while another process
// answers, or while the user answers an unlock prompt, so the store is used on worker threads.
class SecretBackend {
  public:
    virtual ~SecretBackend() = default;
    // The secret stored under the entry; nothing when there is none.
    virtual std::expected<std::optional<std::string>, SecretFault> lookup() = 0;
    virtual std::expected<void, SecretFault> store(std::string_view secret) = 0;
    // Ends a call that is waiting (for the user at an unlock prompt, say) and every later one,
    // as refused: the browser is closing.
    virtual void cancel() {}
};

enum class KeyProtection {
    kSecretService,
    kUserOnlyFile,
};

// How the page names a protection: "keyring" or "file".
std::string_view protection_name(KeyProtection protection);

struct KeyStoreReading {
    // The key map's JSON text as it was saved; nothing when no keys were ever saved.
    std::optional<std::string> keys;
    // Where the keys are kept now, or where the next save will keep them when there are none.
    KeyProtection protection = KeyProtection::kSecretService;
};

class KeyStore {
  public:
    // Without a backend the file is the only place, as when no Secret Service runs.
    KeyStore(std::unique_ptr<SecretBackend> backend, std::filesystem::path fallback_file);

    std::expected<KeyStoreReading, std::string> load();
    // Replaces the stored key map with `key_map_text`, which must pass `is_key_map_text`.
    std::expected<KeyProtection, std::string> save(std::string_view key_map_text);

    // Ends the Secret Service calls under way and refuses later ones; for closing the browser,
    // whose workers must not wait for a prompt nobody will answer.
    void cancel();

    const std::filesystem::path& fallback_file() const { return fallback_file_; }

  private:
    std::expected<std::optional<std::string>, std::string> read_file();
    std::expected<void, std::string> write_file(std::string_view text);
    void remove_file();

    std::unique_ptr<SecretBackend> backend_;
    std::filesystem::path fallback_file_;
    // One call at a time, so that a save and a load never see half of each other's file work.
    std::mutex mutex_;
};

// Whether `text` is a key map as the page saves it: a JSON object whose values are all texts,
// at most kKeyMapLimit bytes long.
bool is_key_map_text(std::string_view text);

// The framework operations of the key store, run on worker threads:
// - "keystore.load", for the AI and self-test pages: {"keys": text or null, "protection": ...};
// - "keystore.save" with {"keys": text}, for the AI page only: {"protection": ...}.
std::vector<CommandRow> key_store_rows(KeyStore& store);

}  // namespace quorvex
