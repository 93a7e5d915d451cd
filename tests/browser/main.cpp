#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/log.hpp"

#if defined(__SANITIZE_ADDRESS__)
// In a sanitized build the browser tests run GTK and WebKit in this process. Those libraries keep
// allocations for the life of the process on purpose (type registrations, font and style caches,
// the web context), and nearly every stack of this program passes through their main loop, so
// suppressing their leaks by library would hide this project's own leaks too. Leaks are checked in
// the unit tier, which covers the core without GTK; here every other AddressSanitizer check stays
// on. ASAN_OPTIONS in the environment still overrides this.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests runs none of them, so it needs no display and no folders. The build
    // lists them right after linking, where there may be no display at all, to register each
    // test with CTest on its own.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // Nothing a test does may touch the user's own data: every per-user folder is a fresh one.
    char pattern[] = "/tmp/quorvex-browser-tests-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home == nullptr) {
        return 2;
    }
    const std::filesystem::path root(home);
    for (const char* name : {"data", "cache", "config", "downloads"}) {
        std::filesystem::create_directories(root / name);
    }
    // The download folder too, through the file that names the user's folders.
    std::ofstream(root / "config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << (root / "downloads").string() << "\"\n";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    quorvex::log::init_from_environment();
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "browser tests need an X11 display (run them under xvfb-run)\n");
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
