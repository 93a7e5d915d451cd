#pragma once

// One JavaScript context with only the standard built-in objects, used for exactly one script.

#include <JavaScriptCore/JavaScript.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex::sandbox_helper {

struct JsStringRelease {
    void operator()(OpaqueJSString* text) const { JSStringRelease(text); }
};
using JsString = std::unique_ptr<OpaqueJSString, JsStringRelease>;

struct JsGlobalContextRelease {
    void operator()(OpaqueJSContext* context) const { JSGlobalContextRelease(context); }
};
using JsGlobalContext = std::unique_ptr<OpaqueJSContext, JsGlobalContextRelease>;

struct ScriptOutcome {
    bool threw = false;
    // The display text of the completion value, or of the thrown value when `threw`.
    JsString display_text;
};

class ScriptContext {
  public:
    // A fresh context whose global object holds the standard built-ins and nothing else.
    static std::expected<std::unique_ptr<ScriptContext>, std::string> create();

    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;
    ~ScriptContext();

    // Evaluates `code` as a classic script: global code, not a module, not strict.
    ScriptOutcome evaluate(std::u16string_view code);

    JSGlobalContextRef global_context() const { return context_.get(); }

  private:
    ScriptContext(JsGlobalContext context, JSObjectRef display);

    JsString display_text_of(JSValueRef value);

    JsGlobalContext context_;
    // The display function, kept alive by JSValueProtect for as long as this context exists.
    JSObjectRef display_;
};

}  // namespace quorvex::sandbox_helper
