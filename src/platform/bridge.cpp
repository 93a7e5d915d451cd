#include "platform/bridge.hpp"

#include <memory>

#include "core/bridge_protocol.hpp"
#include "core/entry_guard.hpp"
#include "core/log.hpp"
#include "core/page_serving.hpp"
#include "platform/bridge_scripts.hpp"
#include "platform/gobject_ptr.hpp"

namespace quorvex::platform {
namespace {

// One call's answer channel. It answers exactly once: with the command's result, or, if it is
// dropped unanswered (the application closing), with an error. WebKit objects are only touched
// on the main thread.
class PendingAnswer {
  public:
    PendingAnswer(MainThread& main_thread, JSCContext* context, WebKitScriptMessageReply* reply)
        : main_thread_(main_thread),
          context_(GObjectPtr<JSCContext>::retain(context)),
          reply_(webkit_script_message_reply_ref(reply)) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    ~PendingAnswer() {
        if (reply_ != nullptr) {
            finish(std::unexpected(std::string("the call was not answered")));
            webkit_script_message_reply_unref(reply_);
        }
    }

    // Called on the main thread only.
    void finish(const CommandResult& result) {
        if (reply_ == nullptr || answered_) {
            return;
        }
        answered_ = true;
        if (result) {
            g_autoptr(JSCValue) text = jsc_value_new_string(context_.get(), result->c_str());
            webkit_script_message_reply_return_value(reply_, text);
        } else {
            webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
        }
    }

    MainThread& main_thread() { return main_thread_; }

  private:
    MainThread& main_thread_;
    GObjectPtr<JSCContext> context_;
    WebKitScriptMessageReply* reply_;
    bool answered_ = false;
};

// Builds the dispatcher's reply: whichever thread finishes the call, the answer is given on the
// main thread. The answer object is destroyed there too, so its WebKit references are released
// on the thread that owns them.
Reply reply_on_main_thread(std::unique_ptr<PendingAnswer> pending) {
    auto shared = std::shared_ptr<PendingAnswer>(pending.release(), [](PendingAnswer* answer) {
        MainThread& main_thread = answer->main_thread();
        if (main_thread.is_current()) {
            delete answer;
        } else {
            main_thread.post([answer] { delete answer; });
        }
    });
    return [shared](CommandResult result) mutable {
        MainThread& main_thread = shared->main_thread();
        if (main_thread.is_current()) {
            shared->finish(result);
            return;
        }
        main_thread.post([shared, result = std::move(result)] { shared->finish(result); });
    };
}

void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
    g_autoptr(WebKitUserScript) script =
        world == nullptr
            ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
}

}  // namespace

struct Bridge::Attachment {
    Bridge* bridge;
    std::string label;
};

Bridge::Bridge(Dispatcher& commands, Dispatcher& framework, MainThread& main_thread,
               PageShown page_shown)
    : commands_(commands),
      framework_(framework),
      main_thread_(main_thread),
      page_shown_(std::move(page_shown)) {}

void Bridge::attach(WebKitUserContentManager* manager, const std::string& label) {
    add_script(manager, kPageBridgeScript, nullptr);
    add_script(manager, kPrivilegedBridgeScript, kBridgeWorld);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeChannel,
                                                                           kBridgeWorld);
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(&Bridge::on_message), new Attachment{this, label},
        [](gpointer data, GClosure*) { delete static_cast<Attachment*>(data); }, GConnectFlags{});
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
    auto* attachment = static_cast<Attachment*>(data);
    // Every accepted call is answered by `handle`; if it fails before that, the call is
    // answered here, so that no page waits for ever.
    const auto handled = guard_entry(
        "a bridge call", [&] { attachment->bridge->handle(attachment->label, value, reply); });
    if (!handled) {
        webkit_script_message_reply_return_error_message(reply, "the call failed");
    }
    return TRUE;
}

void Bridge::handle(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
        return;
    }
    g_autofree char* text = jsc_value_to_string(value);
    auto call = parse_bridge_message(text != nullptr ? text : "");
    if (!call) {
        webkit_script_message_reply_return_error_message(reply, call.error().c_str());
        return;
    }
    if (!is_page_origin(call->origin)) {
        log::host()->debug("refused a {} call from a frame outside the page origin",
                           call->name.size() < 64 ? call->name : "long-named");
        webkit_script_message_reply_return_error_message(reply,
                                                         std::string(kForeignOriginError).c_str());
        return;
    }
    const bool is_command = call->kind == BridgeCall::Kind::kInvoke;
    Dispatcher& table = is_command ? commands_ : framework_;
    auto answer = reply_on_main_thread(
        std::make_unique<PendingAnswer>(main_thread_, jsc_value_get_context(value), reply));
    // The page is read here, on the main thread, where the window's view may be asked.
    const Caller caller{label, page_shown_ ? page_shown_(label) : std::string()};
    if (!table.dispatch(call->name, std::move(call->args), std::move(answer), caller)) {
        answer(std::unexpected(is_command ? unknown_command_error(call->name)
                                          : unknown_operation_error(call->name)));
    }
}

}  // namespace quorvex::platform
