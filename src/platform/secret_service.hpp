#pragma once

// The key store's place on the desktop: the Secret Service (GNOME Keyring, KWallet and others
// speak it), reached through libsecret. The entry is one item in the user's default collection,
// which the service encrypts at rest and unlocks with the user's login.

#include <libsecret/secret.h>

#include <memory>

#include "core/key_store.hpp"

namespace quorvex::platform {

// The schema of the browser's items: the product's identifier, with one attribute "entry" that
// names the entry ("qai_keys").
const SecretSchema* key_store_schema();

// Blocking calls, for worker threads only. Every failure to reach a service (no session bus, no
// service on it, a service that cannot be started) counts as no service; everything else that
// goes wrong is the service refusing.
std::unique_ptr<SecretBackend> make_secret_service_backend();

}  // namespace quorvex::platform
