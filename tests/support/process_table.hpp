#pragma once

// The machine's processes as the kernel lists them under /proc: for the tests and the benchmark,
// which look for the processes a browser started (web, network and sandbox processes), however
// deep below it the engine's sandbox puts them.

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::test {

struct ProcessEntry {
    pid_t parent = 0;
    // The command name; the kernel keeps 15 characters of it.
    std::string name;
    // 'Z' for a process that has ended and waits to be reaped.
    char state = 0;
};

// One process, or nothing when it has been reaped (or its entry cannot be read).
inline std::optional<ProcessEntry> read_process(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.find('(') == std::string::npos ||
        line.rfind(')') == std::string::npos) {
        return std::nullopt;
    }
    // The name is between the first '(' and the last ')': it may hold either itself.
    const auto name_start = line.find('(') + 1;
    const auto name_end = line.rfind(')');
    ProcessEntry process;
    process.name = line.substr(name_start, name_end - name_start);
    std::istringstream fields(line.substr(name_end + 1));
    fields >> process.state >> process.parent;
    return process;
}

inline std::map<pid_t, ProcessEntry> read_process_table() {
    std::map<pid_t, ProcessEntry> table;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string file = entry.path().filename().string();
        if (file.empty() || !std::all_of(file.begin(), file.end(), ::isdigit)) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(file));
        if (auto process = read_process(pid)) {
            table[pid] = std::move(*process);
        }
    }
    return table;
}

// Whether `ancestor` started `pid`, directly or through processes in between.
inline bool descends_from(const std::map<pid_t, ProcessEntry>& table, pid_t pid, pid_t ancestor) {
    for (auto up = table.find(pid); up != table.end() && up->second.parent > 1;
         up = table.find(up->second.parent)) {
        if (up->second.parent == ancestor) {
            return true;
        }
    }
    return false;
}

}  // namespace quorvex::test
