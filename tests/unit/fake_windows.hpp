#pragma once

// A window system that records what the tab manager asks of it, for tests without a display.

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/window_system.hpp"

namespace quorvex::test {

class FakeWindows : public WindowSystem {
  public:
    struct Window {
        std::string location;
        Rect rect;
        bool visible = false;
    };

    std::expected<void, std::string> create_tab_window(const std::string& label,
                                                       const std::string& location, Rect rect,
                                                       bool visible) override {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back("create " + label);
        if (fail_creation) {
            return std::unexpected(std::string("no window for you"));
        }
        if (windows.contains(label)) {
            return std::unexpected("a window labelled " + label + " already exists");
        }
        windows[label] = Window{location, rect, visible};
        return {};
    }
    void destroy_window(const std::string& label) override {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back("destroy " + label);
        windows.erase(label);
    }
    void show_window_at(const std::string& label, Rect rect) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto window = windows.find(label); window != windows.end()) {
            window->second.visible = true;
            window->second.rect = rect;
        }
    }
    void hide_window(const std::string& label) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto window = windows.find(label); window != windows.end()) {
            window->second.visible = false;
        }
    }
    void fit_window(const std::string& label, Rect rect) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto window = windows.find(label); window != windows.end()) {
            window->second.rect = rect;
        }
    }
    void run_script(const std::string& label, std::string script) override {
        std::lock_guard<std::mutex> lock(mutex);
        scripts.push_back({label, std::move(script)});
    }
    // A reload is recorded as the script that performs it in a page that is still running.
    void reload_page(const std::string& label) override {
        run_script(label, "window.location.reload()");
    }
    std::optional<MainWindowReading> main_window_reading() const override {
        std::lock_guard<std::mutex> lock(mutex);
        return reading;
    }

    std::vector<std::string> visible_labels() const {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> labels;
        for (const auto& [label, window] : windows) {
            if (window.visible) {
                labels.push_back(label);
            }
        }
        return labels;
    }
    std::vector<std::string> shell_scripts() const {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> texts;
        for (const auto& [label, text] : scripts) {
            if (label == "main") {
                texts.push_back(text);
            }
        }
        return texts;
    }

    mutable std::mutex mutex;
    std::map<std::string, Window> windows;
    std::vector<std::pair<std::string, std::string>> scripts;
    std::vector<std::string> log;
    std::optional<MainWindowReading> reading =
        MainWindowReading{std::pair{200.0, 100.0}, std::pair{1400.0, 900.0}, 1.0};
    bool fail_creation = false;
};

}  // namespace quorvex::test
