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

class Bridge {
  public:
    // The embedded page that the window labelled so shows ("ai.html"), or an empty text.
    using PageShown = std::function<std::string(const std::string& label)>;

    // `commands` serves the pages' command calls, `framework` their framework operations;
    // `page_shown` tells the dispatcher which page a call comes from.
    Bridge(Dispatcher& commands, Dispatcher& framework, MainThread& main_thread,
           PageShown page_shown);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Installs both halves and the message channel in a view's content manager.
    void attach(WebKitUserContentManager* manager, const std::string& label);

  private:
    struct Attachment;
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer attachment);
    void handle(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);

    Dispatcher& commands_;
    Dispatcher& framework_;
    MainThread& main_thread_;
    PageShown page_shown_;
};

}  // namespace quorvex::platform
