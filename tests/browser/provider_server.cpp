/*
 * Runs a libsoup server on the loopback address that takes requests at "/<API host><path>", maps
 * the first path segment back to a provider id through provider_hosts, records each request under
 * that id and replies as scripted. State holds the server, its base address, a closed port, the
 * cross-origin switch, the scripted replies and the recorded requests, and every public method
 * reads or changes it. A reply with a delay pauses its message and is finished later from a
 * main-loop timeout, so the test must run the main loop for that reply to be sent. redirect_script
 * builds page JavaScript that sends each provider's https fetches to base() or to the closed port.
 */
#include "provider_server.hpp"

#include <libsoup/soup.h>

#include "harness.hpp"

namespace quorvex::test {
namespace {

// The body of a provider's answer, in that provider's own shape.
nlohmann::json answer_body(const std::string& provider, const std::string& text) {
    // Only two ids get their own answer shape; every other id falls through to the chat-completion
    // shape at the end.
    if (provider == "claude") {
        return {{"type", "message"}, {"content", {{{"type", "text"}, {"text", text}}}}};
    }
    if (provider == "gemini") {
        return {
            {"candidates", {{{"content", {{"parts", {{{"text", text}}}}, {"role", "model"}}}}}}};
    }
    // The shape used for every id not matched above.
    return {{"object", "chat.completion"},
            {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}}}};
}

// The body of a provider's refusal, in that provider's own shape.
nlohmann::json refusal_body(const std::string& provider, int status, const std::string& message) {
    if (provider == "claude") {
        return {{"type", "error"}, {"error", {{"type", "api_error"}, {"message", message}}}};
    }
    // This shape also carries the numeric HTTP status inside the body.
    if (provider == "gemini") {
        return {{"error", {{"code", status}, {"message", message}, {"status", "FAILED"}}}};
    }
    if (provider == "mistral") {
        return {{"object", "error"}, {"message", message}, {"type", "invalid_request"}};
    }
    // The error shape for every id not matched above.
    return {{"error", {{"message", message}, {"type", "invalid_request_error"}}}};
}

// A port on the loopback address that nothing listens on.
int closed_port() {
    // Binding to port 0 lets the system pick a free port, which is read back and then released
    // without ever listening, so a later connection to it is refused. If creating the socket,
    // binding or reading the address fails, 9 is returned instead.
    g_autoptr(GSocket) socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    g_autoptr(GSocketAddress) any_port = g_inet_socket_address_new(loopback, 0);
    if (socket == nullptr || !g_socket_bind(socket, any_port, FALSE, nullptr)) {
        return 9;
    }
    g_autoptr(GSocketAddress) bound = g_socket_get_local_address(socket, nullptr);
    const int port =
        bound != nullptr ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)) : 9;
    // Closing without listening frees the port, so nothing answers there unless some other process
    // takes it later.
    g_socket_close(socket, nullptr);
    return port;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& provider_hosts() {
    // Built once, on the first call. provider_of tries the hosts in this order, and
    // redirect_script makes one route from each entry.
    static const std::vector<std::pair<std::string, std::string>> hosts = {
        {"claude", "api.anthropic.com"},
        {"chatgpt", "api.openai.com"},
        {"gemini", "generativelanguage.googleapis.com"},
        {"perplexity", "api.perplexity.ai"},
        {"mistral", "api.mistral.ai"},
    };
    return hosts;
}

// Shared by the public methods and the libsoup handler. Its address is passed to the handler, so
// it must outlive the server.
struct ProviderServer::State {
    SoupServer* server = nullptr;
    std::string base;
    // Replaced in the constructor by a port found free at that time.
    int closed_port = 9;
    bool cross_origin = true;
    // Keyed by provider id. An id with no entry gets a plain answer "ok from <id>".
    std::map<std::string, ProviderReply> replies;
    // Every request for a provider, preflights included, in the order they arrived.
    std::map<std::string, std::vector<SeenRequest>> seen;

    // The C callback registered for all paths. data is the State pointer given in the constructor.
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                       gpointer data) {
        static_cast<State*>(data)->answer(message, path);
    }

    void answer(SoupServerMessage* message, const std::string& path) {
        SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
        // The header is set before the path is checked, so even a 404 carries it while
        // cross-origin answers are on.
        if (cross_origin) {
            soup_message_headers_replace(response, "Access-Control-Allow-Origin", "*");
        }
        const std::string provider = provider_of(path);
        // A path that starts with no known "/<host>/" gets a 404 and is not recorded.
        if (provider.empty()) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        const std::string method = soup_server_message_get_method(message);
        // Recorded before the preflight checks, so all_requests also lists a preflight that is
        // refused with 405.
        seen[provider].push_back(record(message, method, path));
        // With cross-origin off, a preflight is refused, so the page's real request never follows
        // it.
        if (method == "OPTIONS" && !cross_origin) {
            soup_server_message_set_status(message, 405, nullptr);
            return;
        }
        if (method == "OPTIONS") {
            SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
            const char* asked =
                soup_message_headers_get_one(request, "Access-Control-Request-Headers");
            // Only POST is allowed. The headers the page asked for are echoed back, so any custom
            // header passes; an empty value is sent when none were asked for.
            soup_message_headers_replace(response, "Access-Control-Allow-Methods", "POST");
            soup_message_headers_replace(response, "Access-Control-Allow-Headers",
                                         asked != nullptr ? asked : "");
            soup_server_message_set_status(message, 204, nullptr);
            return;
        }
        const auto scripted = replies.find(provider);
        // A copy of the scripted reply, so a script() call during a delay does not change a reply
        // that is already waiting.
        const ProviderReply reply = scripted != replies.end()
                                        ? scripted->second
                                        : ProviderReply::answer("ok from " + provider);
        // With no delay the response is filled inside this handler and sent when it returns.
        if (reply.delay.count() == 0) {
            finish(message, provider, reply);
            return;
        }
        // Pausing stops libsoup from sending the empty response when the handler returns. The
        // extra reference keeps the message alive until the timeout's destroy notify releases it.
        soup_server_message_pause(message);
        g_object_ref(message);
        // Everything the timeout needs, allocated on the heap and freed by the destroy notify
        // below.
        struct Later {
            State* state;
            SoupServerMessage* message;
            std::string provider;
            ProviderReply reply;
        };
        // Fires once after reply.delay milliseconds; for example, a 1500 ms delay finishes the
        // message about 1.5 s after it arrived, if the main loop runs meanwhile.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(reply.delay.count()),
            +[](gpointer data) -> gboolean {
                auto* later = static_cast<Later*>(data);
                later->state->finish(later->message, later->provider, later->reply);
                // For a drop, finish has already taken and closed the connection, so the message
                // is not unpaused.
                if (later->reply.kind != ProviderReply::Kind::kDrop) {
                    soup_server_message_unpause(later->message);
                }
                return G_SOURCE_REMOVE;
            },
            new Later{this, message, provider, reply},
            +[](gpointer data) {
                auto* later = static_cast<Later*>(data);
                g_object_unref(later->message);
                delete later;
            });
    }

    void finish(SoupServerMessage* message, const std::string& provider,
                const ProviderReply& reply) {
        std::string body;
        switch (reply.kind) {
            case ProviderReply::Kind::kAnswer:
                body = answer_body(provider, reply.text).dump();
                break;
            case ProviderReply::Kind::kRefusal:
                // A refusal with no message sends the bare body "{}" with the scripted status.
                body = reply.text.empty() ? std::string("{}")
                                          : refusal_body(provider, reply.status, reply.text).dump();
                break;
            case ProviderReply::Kind::kMalformed:
                // The body is cut off on purpose; the status stays the 200 that malformed() sets.
                body = "{\"choices\": [ this is not JSON";
                break;
            case ProviderReply::Kind::kDrop: {
                // The connection is closed under the request: no status line ever arrives.
                GIOStream* stream = soup_server_message_steal_connection(message);
                if (stream != nullptr) {
                    g_io_stream_close(stream, nullptr, nullptr);
                    g_object_unref(stream);
                }
                // Returns before any status or body is set, so the client receives no response at
                // all.
                return;
            }
        }
        // 200 for an answer or malformed body; for a refusal, the status given to refusal().
        soup_server_message_set_status(message, reply.status, nullptr);
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(),
                                         body.size());
    }

    // Needs a slash after the host, so "/<host>" alone or "/<host>x/..." matches nothing. For
    // example, "/<host>/v1/chat" yields that host's id.
    static std::string provider_of(const std::string& path) {
        for (const auto& [provider, host] : provider_hosts()) {
            if (path.starts_with("/" + host + "/")) {
                return provider;
            }
        }
        return "";
    }

    static SeenRequest record(SoupServerMessage* message, const std::string& method,
                              const std::string& path) {
        SeenRequest seen;
        seen.method = method;
        // The segment between the leading slash and the next one; for example, "/h/v1/m" gives
        // "h". It is only called after provider_of has found a "/<host>/" prefix, so that second
        // slash exists.
        const std::string host = path.substr(1, path.find('/', 1) - 1);
        // Cuts "/h" and keeps the rest with its leading slash, so "/h/v1/m" is stored as "/v1/m".
        seen.path = path.substr(host.size() + 1);
        GUri* uri = soup_server_message_get_uri(message);
        // The handler's path carries no query, so the query is read from the URI and added back.
        if (const char* query = g_uri_get_query(uri); query != nullptr) {
            seen.path += "?" + std::string(query);
        }
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) {
            // Names are lower-cased; when a header repeats, its last value is kept.
            g_autofree char* lower = g_ascii_strdown(name, -1);
            seen.headers[lower] = value;
        }
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        // A request can have no body data (a preflight, for example); the body then stays empty.
        if (body != nullptr && body->data != nullptr) {
            seen.body.assign(body->data, static_cast<std::size_t>(body->length));
        }
        return seen;
    }
};

ProviderServer::ProviderServer() : state_(std::make_unique<State>()) {
    state_->server = soup_server_new(nullptr, nullptr);
    // A null path registers the handler for every path. state_ owns State, so the pointer handed
    // over stays valid while the server exists.
    soup_server_add_handler(state_->server, nullptr, &State::handle, state_.get(), nullptr);
    // Whatever listen_on_loopback returns becomes base(), which redirect_script uses as the route
    // for reachable providers.
    state_->base = listen_on_loopback(state_->server);
    state_->closed_port = closed_port();
}

ProviderServer::~ProviderServer() {
    // The server stops listening before the last reference to it is dropped.
    soup_server_disconnect(state_->server);
    g_object_unref(state_->server);
}

void ProviderServer::script(const std::string& provider, ProviderReply reply) {
    // Replaces any earlier reply for this provider; it applies to requests handled after this
    // call.
    state_->replies[provider] = std::move(reply);
}

// Keeps the order of all_requests and drops preflights and any other non-POST method.
std::vector<SeenRequest> ProviderServer::requests(const std::string& provider) const {
    std::vector<SeenRequest> posts;
    for (const SeenRequest& seen : all_requests(provider)) {
        if (seen.method == "POST") {
            posts.push_back(seen);
        }
    }
    return posts;
}

std::vector<SeenRequest> ProviderServer::all_requests(const std::string& provider) const {
    const auto found = state_->seen.find(provider);
    // Returns a copy; an unknown provider or one that was never asked gives an empty list.
    return found == state_->seen.end() ? std::vector<SeenRequest>{} : found->second;
}

void ProviderServer::answer_cross_origin(bool on) {
    state_->cross_origin = on;
}

void ProviderServer::forget_requests() {
    // Forgets the requests of every provider but keeps the scripted replies and the cross-origin
    // setting.
    state_->seen.clear();
}

std::string ProviderServer::base() const {
    return state_->base;
}

std::string ProviderServer::redirect_script(const std::vector<std::string>& unreachable) const {
    // One entry per table host. An unreachable provider points at the closed port; every other
    // provider points at base().
    nlohmann::json routes = nlohmann::json::object();
    for (const auto& [provider, host] : provider_hosts()) {
        const bool closed =
            std::find(unreachable.begin(), unreachable.end(), provider) != unreachable.end();
        routes[host] =
            closed ? "http://127.0.0.1:" + std::to_string(state_->closed_port) : state_->base;
    }
    return "(() => {\n"
           "  const routes = " +
           routes.dump() +
           ";\n"
           R"JS(
  const pageFetch = window.fetch;
  window.__fetched = [];
  window.fetch = function (input, init) {
    const address = String(input);
    window.__fetched.push(address);
    const match = /^https:\/\/([^/]+)(\/.*)$/.exec(address);
    if (match && routes[match[1]]) {
      return pageFetch.call(window, routes[match[1]] + '/' + match[1] + match[2], init);
    }
    return Promise.reject(new TypeError('the test lets no request leave this machine'));
  };
})();
)JS";
}

}  // namespace quorvex::test
