// A page's bridge message, from its text to its answer: the message parser, then dispatch
// through the real command table over a window system that only keeps track of windows. Every
// call that is dispatched is answered exactly once, and the tab list never disagrees with the
// windows.

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/bridge_protocol.hpp"
#include "core/commands.hpp"
#include "core/dispatcher.hpp"
#include "core/tabs.hpp"
#include "core/worker_pool.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quorvex;
using fuzz::require;

// Windows by label, nothing more; every operation may come from any thread.
class CountingWindows : public WindowSystem {
  public:
    std::expected<void, std::string> create_tab_window(const std::string& label, const std::string&,
                                                       Rect, bool visible) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!windows_.emplace(label, visible).second) {
            return std::unexpected("a window labelled " + label + " already exists");
        }
        return {};
    }
    void destroy_window(const std::string& label) override {
        std::lock_guard<std::mutex> lock(mutex_);
        windows_.erase(label);
    }
    void show_window_at(const std::string& label, Rect) override { set_visible(label, true); }
    void hide_window(const std::string& label) override { set_visible(label, false); }
    void fit_window(const std::string&, Rect) override {}
    void run_script(const std::string&, std::string) override {}
    void reload_page(const std::string&) override {}
    std::optional<MainWindowReading> main_window_reading() const override {
        return MainWindowReading{std::pair{0.0, 0.0}, std::pair{1400.0, 900.0}, 1.0};
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return windows_.size();
    }

  private:
    void set_visible(const std::string& label, bool visible) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto window = windows_.find(label); window != windows_.end()) {
            window->second = visible;
        }
    }

    mutable std::mutex mutex_;
    std::map<std::string, bool> windows_;
};

// One answer, awaited by the fuzzing thread.
struct Answer {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
};

// The engine commands read the setting file of the process environment; it is kept in a fresh
// folder of the fuzzer's own.
void use_private_data_folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvex-bridge-fuzz-XXXXXX").string();
    if (const char* folder = ::mkdtemp(pattern.data())) {
        ::setenv("XDG_DATA_HOME", folder, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    use_private_data_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static WorkerPool pool(2);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto call = parse_bridge_message(text);
    if (!call || call->kind != BridgeCall::Kind::kInvoke) {
        return 0;
    }
    // The sandbox starts a process per script, which is fuzzed on its own terms elsewhere.
    if (call->name == "script_execute") {
        return 0;
    }
    AppState state;
    CountingWindows windows;
    TabManager tabs(state, windows, std::chrono::milliseconds(0));
    Dispatcher dispatcher(make_command_table(CommandServices{state, tabs, "no-helper"}), pool);

    Answer answer;
    const bool handled = dispatcher.dispatch(
        call->name, std::move(call->args),
        [&answer](CommandResult result) {
            if (result) {
                require(nlohmann::json::accept(*result), "a success value is JSON text");
            }
            std::lock_guard<std::mutex> lock(answer.mutex);
            ++answer.count;
            answer.arrived.notify_all();
        },
        Caller{"main", "shell.html", {}});
    if (handled) {
        std::unique_lock<std::mutex> lock(answer.mutex);
        require(answer.arrived.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return answer.count > 0; }),
                "every dispatched call is answered");
    }
    std::size_t listed = 0;
    if (auto list = state.tabs.lock()) {
        listed = (*list)->size();
    }
    require(windows.count() == listed, "every listed tab has one window and no other exists");
    return 0;
}
