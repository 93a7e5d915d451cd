/*
 * Decodes the arguments of the two AI commands and builds the answer the page uses to lay out its
 * results. ai_query decodes a params object through decode_ai_params. ai_fact_check reads a
 * statement and a key map and wraps them into fixed params with fact_check_params. Both then go
 * through ai_answer, which walks the provider table and emits one placeholder entry per provider
 * whose key is present and non-empty.
 */
#include "core/ai.hpp"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include "core/args.hpp"
#include "core/try.hpp"

namespace quorvex {
namespace {

struct Provider {
    std::string_view id;
    std::string_view display_name;
};

// The results follow this order, whatever order the page listed its keys in, so that the
// page's result panels do not move around between queries.
constexpr std::array<Provider, 5> kProviders{{
    {"claude", "Claude"},
    {"chatgpt", "ChatGPT"},
    {"gemini", "Gemini"},
    {"perplexity", "Perplexity"},
    {"mistral", "Mistral"},
}};

constexpr std::string_view kNoKeysMessage = "No API keys. Click \u2699 to add.";
constexpr std::string_view kFactCheckSystemPrompt = "Strict fact-checker.";

// The field `key` of `params` when it is present and not null.
const nlohmann::json* present_field(const nlohmann::json& params, std::string_view key) {
    const auto it = params.find(key);
    // A null field counts as absent, so {"system": null} decodes the same as leaving "system" out.
    return it == params.end() || it->is_null() ? nullptr : &*it;
}

std::string field_error(const ArgReader& reader, std::string_view field, std::string_view what) {
    return reader.error("params", "field `" + std::string(field) + "`: " + std::string(what));
}

// The nested counterpart of ArgReader::optional_text, whose rejection names `params` and the
// field, for example "invalid args `params` for command `ai_query`: field `mode`: expected a
// string, found a number".
std::expected<std::optional<std::string>, std::string> optional_text_field(
    const ArgReader& reader, const nlohmann::json& params, std::string_view field) {
    const nlohmann::json* value = present_field(params, field);
    if (value == nullptr) {
        return std::optional<std::string>();
    }
    if (!value->is_string()) {
        return std::unexpected(field_error(
            reader, field, "expected a string, found " + std::string(json_type_name(*value))));
    }
    return std::optional<std::string>(value->get<std::string>());
}

std::string fallback_text(std::string_view display_name) {
    return "[" + std::string(display_name) + " \u2014 JS fallback in ai.html]";
}

}  // namespace

std::expected<AiParams, std::string> decode_ai_params(const nlohmann::json& args) {
    const ArgReader reader("ai_query", args);
    // params must be a present object; a missing or non-object params is rejected before any field
    // inside it is read.
    const nlohmann::json params = QUORVEX_TRY(reader.object("params"));
    const nlohmann::json* prompt = present_field(params, "prompt");
    // prompt is required, and a null prompt is reported as missing rather than as a type fault.
    if (prompt == nullptr) {
        return std::unexpected(reader.error("params", "missing field `prompt`"));
    }
    if (!prompt->is_string()) {
        return std::unexpected(field_error(
            reader, "prompt", "expected a string, found " + std::string(json_type_name(*prompt))));
    }
    auto system = QUORVEX_TRY(optional_text_field(reader, params, "system"));
    auto mode = QUORVEX_TRY(optional_text_field(reader, params, "mode"));

    AiParams decoded;
    decoded.prompt = prompt->get<std::string>();
    decoded.system = std::move(system);
    // An absent or null mode keeps the default "parallel" from AiParams.
    if (mode) {
        decoded.mode = *std::move(mode);
    }
    // keys is optional; when present, a single non-string value rejects the whole field without
    // naming which entry failed.
    if (const nlohmann::json* keys = present_field(params, "keys")) {
        auto map = decode_text_map(*keys);
        if (!map) {
            return std::unexpected(
                field_error(reader, "keys", "expected an object whose values are all strings"));
        }
        decoded.keys = *std::move(map);
    }
    return decoded;
}

nlohmann::json ai_answer(const AiParams& params) {
    nlohmann::json results = nlohmann::json::array();
    for (const Provider& provider : kProviders) {
        const auto key = params.keys.find(std::string(provider.id));
        // Empty keys are skipped like missing ones, and ids not in kProviders are never looked at.
        // For example, keys {"gemini": "k", "claude": "", "other": "x"} yield only a Gemini entry.
        if (key == params.keys.end() || key->second.empty()) {
            continue;
        }
        // text is a placeholder and time is 0; the page makes the real request and fills both in.
        results.push_back({
            {"name", provider.display_name},
            {"provider", provider.id},
            {"text", fallback_text(provider.display_name)},
            {"time", 0},
        });
    }
    // With no usable key, results holds exactly one {"error": ...} entry rather than being empty.
    if (results.empty()) {
        results.push_back({{"error", kNoKeysMessage}});
    }
    return {{"mode", params.mode}, {"results", std::move(results)}};
}

// For example, the statement `water boils at 90C` becomes the prompt `Fact-check: "water boils at
// 90C"`, with mode "factcheck".
AiParams fact_check_params(const std::string& statement, std::map<std::string, std::string> keys) {
    return AiParams{
        .prompt = "Fact-check: \"" + statement + "\"",
        .system = std::string(kFactCheckSystemPrompt),
        .mode = "factcheck",
        .keys = std::move(keys),
    };
}

CommandResult ai_query_command(const nlohmann::json& args) {
    const AiParams params = QUORVEX_TRY(decode_ai_params(args));
    return to_json_text(ai_answer(params));
}

CommandResult ai_fact_check_command(const nlohmann::json& args) {
    const ArgReader reader("ai_fact_check", args);
    // Here both text and keys are required top-level arguments, unlike ai_query, where keys is
    // optional inside params.
    const std::string statement = QUORVEX_TRY(reader.text("text"));
    auto keys = QUORVEX_TRY(reader.text_map("keys"));
    return to_json_text(ai_answer(fact_check_params(statement, std::move(keys))));
}

}  // namespace quorvex
