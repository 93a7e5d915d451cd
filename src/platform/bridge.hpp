#pragma once

// The page bridge. Every frame of every view gets two scripts before its own run:
// - in the page's world, `window.__HOST__`, which turns calls into DOM events carrying JSON text;
// - in a private script world that pages cannot reach, the privileged half, which owns the
//   message channel to the host and stamps each call with its own frame's real origin.
// The host runs a call only when that origin is exactly the page origin, and answers every call
// it accepts exactly once.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "core/command_result.hpp"
#include "core/dispatcher.hpp"
#include "platform/main_thread.hpp"

namespace quorvex::platform {

// Framework operations (window controls, dialogs, OS queries) for the view labelled `label`.
// Called on the main thread.
using FrameworkHandler = std::function<CommandResult(
    const std::string& label, const std::string& name, const nlohmann::json& args)>;

class Bridge {
  public:
    Bridge(Dispatcher& dispatcher, MainThread& main_thread, FrameworkHandler framework);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Installs both halves and the message channel in a view's content manager.
    void attach(WebKitUserContentManager* manager, const std::string& label);

  private:
    struct Attachment;
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer attachment);
    void handle(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);

    Dispatcher& dispatcher_;
    MainThread& main_thread_;
    FrameworkHandler framework_;
};

}  // namespace quorvex::platform
