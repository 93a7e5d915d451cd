#pragma once

// The AI commands. The host does not talk to any AI provider itself: the page (ai.html) makes
// the requests with the user's own keys. The host's answer tells the page which providers the
// user has keys for, in a fixed order, so that the page can fill in one result per provider.
//
// API keys pass through here only to be checked for presence. They are never logged, stored or
// sent anywhere.

#include <expected>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_result.hpp"

namespace quorvex {

// The object under the key `params` of ai_query.
struct AiParams {
    std::string prompt;
    std::optional<std::string> system;
    std::string mode = "parallel";
    // Provider id to API key.
    std::map<std::string, std::string> keys;
};

// Decodes `params`; the rejection texts name `params` and the faulty field.
std::expected<AiParams, std::string> decode_ai_params(const nlohmann::json& args);

// {"mode", "results"}: one entry per provider, in the provider table's order, that has a
// non-empty key; a single error entry when there is none.
nlohmann::json ai_answer(const AiParams& params);

// The AiParams that ai_fact_check sends through ai_query.
AiParams fact_check_params(const std::string& statement, std::map<std::string, std::string> keys);

// ai_query(params: AiParams).
CommandResult ai_query_command(const nlohmann::json& args);

// ai_fact_check(text: string, keys: {provider id: key}).
CommandResult ai_fact_check_command(const nlohmann::json& args);

}  // namespace quorvex
