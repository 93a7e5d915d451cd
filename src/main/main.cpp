// QuorvexAI Browser. The process takes no command-line arguments: a WebDriver that starts it may
// pass some, and they are ignored.

#include "platform/browser.hpp"

int main() {
    return quorvex::platform::run_browser_main();
}
