// QuorvexAI Browser. The one command-line argument it knows is --kids, which starts it in kids
// mode; a WebDriver that starts it may pass others, and they are ignored.

#include "platform/browser.hpp"

int main(int argc, char** argv) {
    return quorvex::platform::run_browser_main(argc, argv);
}
