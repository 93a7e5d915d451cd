#pragma once

#include <filesystem>
#include <vector>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"
#include "core/tabs.hpp"

namespace quorvex {

struct CommandServices {
    AppState& state;
    TabManager& tabs;
    std::filesystem::path sandbox_helper;
};

// The nineteen commands pages may call, in the order the dispatcher compares them.
std::vector<CommandRow> make_command_table(CommandServices services);

// The bookmark and history commands, usable on their own.
CommandResult add_bookmark_command(AppState& state, const nlohmann::json& args);
CommandResult get_bookmarks_command(AppState& state);
CommandResult get_history_command(AppState& state);
CommandResult get_tabs_command(AppState& state);
CommandResult get_active_tab_command(AppState& state);

}  // namespace quorvex
