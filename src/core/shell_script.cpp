#include "core/shell_script.hpp"

namespace quorvex {
namespace {

// JSON text for a script: U+2028 and U+2029 are valid inside JSON strings but end a line in
// older script grammars, so they are written as escapes; the decoded value is the same.
std::string script_safe(std::string json_text) {
    for (const std::string_view separator : {"\u2028", "\u2029"}) {
        const std::string escape = separator == "\u2028" ? "\\u2028" : "\\u2029";
        for (std::size_t at = json_text.find(separator); at != std::string::npos;
             at = json_text.find(separator, at + escape.size())) {
            json_text.replace(at, separator.size(), escape);
        }
    }
    return json_text;
}

}  // namespace

std::string shell_notification(std::string_view function, std::string json_text) {
    const std::string name(function);
    return "if(window." + name + ") window." + name + "(" + script_safe(std::move(json_text)) +
           ");";
}

}  // namespace quorvex
