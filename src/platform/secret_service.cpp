/*
 * Keeps the browser's AI provider keys in the desktop's secret service through libsecret, as one
 * item found by a fixed entry name under a single schema. Lookup and store are synchronous calls
 * that share one cancellable, so cancel ends whichever call is running. Each failure becomes a
 * SecretFault: kNoService when no secret service can be reached, kRefused otherwise.
 */
#include "platform/secret_service.hpp"

#include <string>

#include "core/config.hpp"
#include "platform/gobject_ptr.hpp"

namespace quorvex::platform {
namespace {

constexpr const char* kEntryAttribute = "entry";

// Failures that mean that nothing on the desktop keeps secrets: there is no session bus to ask,
// or no service on it that answers for secrets, and none can be started.
bool means_no_service(const GError* error) {
    // Any other GIO error, such as failing to reach the session bus, counts as no service.
    if (error->domain == G_IO_ERROR) {
        // A cancelled call was ended by the browser closing, not by a missing service.
        return error->code != G_IO_ERROR_CANCELLED;
    }
    if (error->domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

// The fault's text is the GError message, or `what_failed` when libsecret gives no error.
SecretFault fault_from(const GError* error, const char* what_failed) {
    if (error == nullptr) {
        // libsecret reports a prompt that the user dismissed as a failure without an error.
        return SecretFault{SecretFault::Kind::kRefused, what_failed};
    }
    return SecretFault{
        means_no_service(error) ? SecretFault::Kind::kNoService : SecretFault::Kind::kRefused,
        error->message};
}

class SecretServiceBackend final : public SecretBackend {
  public:
    std::expected<std::optional<std::string>, SecretFault> lookup() override {
        g_autoptr(GError) error = nullptr;
        gchar* secret = secret_password_lookup_sync(key_store_schema(), cancellable_.get(), &error,
                                                    kEntryAttribute, entry().c_str(), nullptr);
        // Only an error is a fault; no error and a null result means no item matches, which
        // becomes an empty optional.
        if (error != nullptr) {
            return std::unexpected(fault_from(error, "the lookup failed"));
        }
        if (secret == nullptr) {
            return std::nullopt;
        }
        // The password is copied out before secret_password_free releases libsecret's buffer.
        std::string text(secret);
        secret_password_free(secret);
        return std::optional<std::string>(std::move(text));
    }

    std::expected<void, SecretFault> store(std::string_view secret) override {
        // Copied because a string_view need not end in a null byte, and libsecret takes C strings.
        const std::string text(secret);
        const std::string label = std::string(config::kProductName) + " — AI provider keys";
        g_autoptr(GError) error = nullptr;
        const gboolean stored = secret_password_store_sync(
            key_store_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
            cancellable_.get(), &error, kEntryAttribute, entry().c_str(), nullptr);
        // A dismissed prompt arrives here with `error` still null, and fault_from turns it into
        // kRefused with the fixed phrase.
        if (!stored) {
            return std::unexpected(fault_from(error, "the keyring declined to store them"));
        }
        return {};
    }

    void cancel() override { g_cancellable_cancel(cancellable_.get()); }

  private:
    // One cancellable lives as long as the backend. Once cancelled it stays cancelled, so later
    // calls fail with G_IO_ERROR_CANCELLED and count as kRefused.
    GObjectPtr<GCancellable> cancellable_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());

    static const std::string& entry() {
        static const std::string name(kKeyStoreEntry);
        return name;
    }
};

}  // namespace

const SecretSchema* key_store_schema() {
    // Static so that the schema's name pointer stays valid for the life of the process.
    static const std::string name = std::string(config::kIdentifier) + ".KeyStore";
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = name.c_str();
        made.flags = SECRET_SCHEMA_NONE;
        // Only the first attribute is set; the zeroed entry after it ends libsecret's attribute
        // list.
        made.attributes[0].name = kEntryAttribute;
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return &schema;
}

std::unique_ptr<SecretBackend> make_secret_service_backend() {
    return std::make_unique<SecretServiceBackend>();
}

}  // namespace quorvex::platform
