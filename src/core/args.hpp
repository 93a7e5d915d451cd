#pragma once

// Decoding of a command's argument object. Every rejection names the command and the key, and
// nothing is decoded lazily: a handler reads all of its arguments before it acts.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvex {

class ArgReader {
  public:
    // `args` is the object the page passed; anything else (null, an array) counts as empty.
    ArgReader(std::string_view command, const nlohmann::json& args);

    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<std::optional<std::string>, std::string> optional_text(
        std::string_view key) const;
    std::expected<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
    std::expected<bool, std::string> boolean(std::string_view key) const;
    // A required object, returned as it stands, for handlers that decode nested records.
    std::expected<nlohmann::json, std::string> object(std::string_view key) const;
    // A required object whose values are all texts.
    std::expected<std::map<std::string, std::string>, std::string> text_map(
        std::string_view key) const;

    // The rejection text for `key`, for nested decoders that find a fault deeper inside.
    std::string error(std::string_view key, std::string_view what) const;

  private:
    const nlohmann::json* find(std::string_view key) const;

    std::string command_;
    const nlohmann::json& args_;
};

// "a string", "a number", "null" …: how a rejection names the type it found.
std::string_view json_type_name(const nlohmann::json& value);

// Decodes a JSON object whose values are all texts; nullopt when it is not such an object.
std::optional<std::map<std::string, std::string>> decode_text_map(const nlohmann::json& value);

}  // namespace quorvex
