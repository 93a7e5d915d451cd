#pragma once

// A loopback HTTP server that plays the five AI providers for the AI page's tests. The page is
// pointed at it from the test's side only: a script put into the page's view before the page's
// own (`redirect_script`) sends each request for a provider's API host to this server instead,
// at "/<API host><path>". The server answers cross-origin preflights as a provider would, records
// every request it receives, and answers each provider as the test scripted it: an answer in the
// provider's own shape, a refusal with a status and the provider's own error message, a body
// that is not JSON, or a connection dropped without an answer; each after an optional delay.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvex::test {

struct ProviderReply {
    enum class Kind { kAnswer, kRefusal, kMalformed, kDrop };
    Kind kind = Kind::kAnswer;
    // The answer's text, or the provider's own error message for a refusal (none when empty).
    std::string text;
    int status = 200;
    std::chrono::milliseconds delay{0};

    static ProviderReply answer(std::string text, std::chrono::milliseconds delay = {}) {
        return {Kind::kAnswer, std::move(text), 200, delay};
    }
    static ProviderReply refusal(int status, std::string message = "") {
        return {Kind::kRefusal, std::move(message), status, {}};
    }
    static ProviderReply malformed() { return {Kind::kMalformed, "", 200, {}}; }
    static ProviderReply drop() { return {Kind::kDrop, "", 0, {}}; }
};

// One request as the server received it. Header names are in lower case.
struct SeenRequest {
    std::string method;
    std::string path;  // below the API host, with the query if any
    std::map<std::string, std::string> headers;
    std::string body;
};

// The provider ids and their API hosts, in the provider table's order.
const std::vector<std::pair<std::string, std::string>>& provider_hosts();

class ProviderServer {
  public:
    ProviderServer();
    ~ProviderServer();
    ProviderServer(const ProviderServer&) = delete;
    ProviderServer& operator=(const ProviderServer&) = delete;

    // How `provider` ("claude", ..., "mistral") answers from now on; a plain answer "ok" from
    // <provider> until told otherwise.
    void script(const std::string& provider, ProviderReply reply);
    // Whether answers carry the cross-origin headers that let a page read them, and preflights
    // are answered; on unless turned off. A server without them is like a provider that never
    // expected to be asked from a web page.
    void answer_cross_origin(bool on);
    // The POST requests that reached `provider`, oldest first.
    std::vector<SeenRequest> requests(const std::string& provider) const;
    // Every request of any method for `provider`, preflights included.
    std::vector<SeenRequest> all_requests(const std::string& provider) const;
    void forget_requests();

    // Script text for the page's world, to run before the page's own scripts: requests to a
    // provider's API host go to this server, except those of `unreachable` providers, which go
    // to a closed port; requests to any other host fail at once. Every address the page fetched
    // is kept in `window.__fetched`.
    std::string redirect_script(const std::vector<std::string>& unreachable = {}) const;

    std::string base() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorvex::test
