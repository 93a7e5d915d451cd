#include "script_context.hpp"

#include <array>
#include <utility>
#include <vector>

#include "core/try.hpp"
#include "generated/display_script.hpp"

namespace quorvex::sandbox_helper {
namespace {

constexpr char kUndisplayable[] = "[value that cannot be displayed]";

// JavaScriptCore's global object also carries `console` and `WebAssembly`. Neither belongs to the
// language's standard library, and a sandboxed script is promised only that library.
constexpr std::array kNonStandardGlobals = {"console", "WebAssembly"};

JsString make_js_string(const char* text) {
    return JsString(JSStringCreateWithUTF8CString(text));
}

JsString make_js_string(std::u16string_view text) {
    // JSChar is its own integer type, so the code units are copied rather than reinterpreted.
    const std::vector<JSChar> units(text.begin(), text.end());
    return JsString(JSStringCreateWithCharacters(units.data(), units.size()));
}

std::expected<void, std::string> remove_non_standard_globals(JSGlobalContextRef context) {
    JSObjectRef global = JSContextGetGlobalObject(context);
    for (const char* name : kNonStandardGlobals) {
        const JsString key = make_js_string(name);
        JSValueRef exception = nullptr;
        JSObjectDeleteProperty(context, global, key.get(), &exception);
        if (exception != nullptr || JSObjectHasProperty(context, global, key.get())) {
            return std::unexpected(std::string("could not remove ") + name +
                                   " from the global object");
        }
    }
    return {};
}

// Evaluates the display script, whose completion value is the display function, and protects
// that function from the collector. It is never stored where the script could reach it.
std::expected<JSObjectRef, std::string> prepare_display_function(JSGlobalContextRef context) {
    const JsString source = make_js_string(kDisplayScript);
    JSValueRef exception = nullptr;
    JSValueRef value = JSEvaluateScript(context, source.get(), nullptr, nullptr, 1, &exception);
    if (exception != nullptr || value == nullptr || !JSValueIsObject(context, value)) {
        return std::unexpected("the display script did not evaluate to a function");
    }
    JSObjectRef function = JSValueToObject(context, value, nullptr);
    if (function == nullptr || !JSObjectIsFunction(context, function)) {
        return std::unexpected("the display script did not evaluate to a function");
    }
    JSValueProtect(context, function);
    return function;
}

}  // namespace

std::expected<std::unique_ptr<ScriptContext>, std::string> ScriptContext::create() {
    // No class: the global object is a plain one with the engine's standard built-ins.
    JsGlobalContext context(JSGlobalContextCreate(nullptr));
    if (!context) {
        return std::unexpected("could not create a JavaScript context");
    }
    QUORVEX_TRY(remove_non_standard_globals(context.get()));
    JSObjectRef display = QUORVEX_TRY(prepare_display_function(context.get()));
    return std::unique_ptr<ScriptContext>(new ScriptContext(std::move(context), display));
}

ScriptContext::ScriptContext(JsGlobalContext context, JSObjectRef display)
    : context_(std::move(context)), display_(display) {}

ScriptContext::~ScriptContext() {
    JSValueUnprotect(context_.get(), display_);
}

ScriptOutcome ScriptContext::evaluate(std::u16string_view code) {
    const JsString script = make_js_string(code);
    JSValueRef exception = nullptr;
    // Promise jobs that the script queued run before this call returns: the engine drains its
    // job queue when the outermost API call releases its lock. So the answer shows their effects,
    // an error thrown in a job is dropped like any unhandled rejection, and a job that never ends
    // is stopped by the browser's time limit like the script itself.
    JSValueRef value =
        JSEvaluateScript(context_.get(), script.get(), nullptr, nullptr, 1, &exception);
    if (exception != nullptr) {
        return {.threw = true, .display_text = display_text_of(exception)};
    }
    if (value == nullptr) {
        value = JSValueMakeUndefined(context_.get());
    }
    return {.threw = false, .display_text = display_text_of(value)};
}

JsString ScriptContext::display_text_of(JSValueRef value) {
    JSValueRef exception = nullptr;
    JSValueRef text =
        JSObjectCallAsFunction(context_.get(), display_, nullptr, 1, &value, &exception);
    if (exception != nullptr || text == nullptr || !JSValueIsString(context_.get(), text)) {
        return make_js_string(kUndisplayable);
    }
    return JsString(JSValueToStringCopy(context_.get(), text, nullptr));
}

}  // namespace quorvex::sandbox_helper
