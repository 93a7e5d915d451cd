#pragma once

// The fixed configuration of the program. Nothing here is read at run time.

#include <string_view>

#include "generated/product.hpp"

namespace quorvex::config {

inline constexpr std::string_view kProductName = product::kName;
inline constexpr std::string_view kVersion = product::kVersion;
inline constexpr std::string_view kIdentifier = product::kIdentifier;
inline constexpr std::string_view kLogTarget = "quorvex_browser";
inline constexpr std::string_view kLaunchLine = product::kLaunchLine;
inline constexpr std::string_view kLaunchFailure = "QuorvexAI failed to launch";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "QuorvexAI Browser — The Truth Prism";
inline constexpr std::string_view kShellPage = "shell.html";
inline constexpr int kMainWindowWidth = 1400;
inline constexpr int kMainWindowHeight = 900;
inline constexpr int kMainWindowMinWidth = 800;
inline constexpr int kMainWindowMinHeight = 600;
inline constexpr std::string_view kTabWindowTitle = "QuorvexAI Tab";

// The page origin every embedded page is served from. Host commands run only for frames whose
// own origin is exactly this one.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kPageOrigin = product::kPageOrigin;
static_assert(kPageOrigin.size() == kPageScheme.size() + 3 + kPageHost.size() &&
                  kPageOrigin.starts_with(kPageScheme) && kPageOrigin.ends_with(kPageHost),
              "the page origin is the page scheme and host");

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' 'unsafe-inline' 'unsafe-eval' https: http: data: blob: ws: wss:; "
    "img-src * data: blob:; media-src * data: blob:; connect-src *; font-src * data:; "
    "frame-src * data: blob:;";

// The web search engine, as an origin: the build setting QUORVEX_SEARCH_ORIGIN.
inline constexpr std::string_view kSearchOrigin = QUORVEX_SEARCH_ORIGIN;

}  // namespace quorvex::config
