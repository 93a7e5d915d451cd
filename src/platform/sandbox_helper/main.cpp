// quorvex-script-sandbox: evaluates one script in a fresh JavaScript context, confined, and
// exits. See helper.hpp.

#include <cstddef>
#include <span>

#include "helper.hpp"

int main(int argc, char** argv) {
    return quorvex::sandbox_helper::run_helper(
        std::span<char*>(argv, static_cast<std::size_t>(argc)));
}
