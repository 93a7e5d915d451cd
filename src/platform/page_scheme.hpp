#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace quorvex::platform {

// Serves the page origin app://localhost from the embedded pages, and the legal documents from
// the legal folder on disk. Registers the scheme on `context` as a secure, CORS-enabled one.
void register_page_scheme(WebKitWebContext* context, std::filesystem::path legal_folder);

// The legal folder that ships beside the pages, found from the running executable: the installed
// data folder, or the share folder of a build run from its build folder. Empty when the
// executable cannot be found, which serves no legal document.
std::filesystem::path find_legal_folder();

}  // namespace quorvex::platform
