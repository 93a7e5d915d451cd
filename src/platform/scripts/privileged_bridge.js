// The privileged half of the bridge. It runs in a private script world: pages cannot see this
// world's globals, so they can neither reach the channel nor change what this script reads. It
// stamps every call with the origin of its frame's document as the engine keeps it, the one that
// decides what the document may reach. The address is not enough: a frame sandboxed without
// allow-same-origin still shows the address of the browser's own pages but has an opaque origin,
// which serialises as "null" and so never matches the page origin.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.quorvex;
  if (!channel) return;
  var CALL = '__quorvex_call__', ANSWER = '__quorvex_answer__';

  function answer(text) {
    window.dispatchEvent(new CustomEvent(ANSWER, { detail: text }));
  }
  window.addEventListener(CALL, function (event) {
    var request;
    try { request = JSON.parse(String(event.detail)); } catch (_) { return; }
    if (!request || typeof request.id !== 'number') return;
    var id = request.id;
    var message;
    try {
      message = JSON.stringify({ origin: String(self.origin),
                                 kind: request.kind, name: request.name, args: request.args });
    } catch (error) {
      answer(JSON.stringify({ id: id, ok: false, error: 'the arguments cannot be sent' }));
      return;
    }
    channel.postMessage(message).then(function (text) {
      answer('{"id":' + id + ',"ok":true,"value":' + text + '}');
    }, function (error) {
      var text = error && error.message !== undefined ? error.message : String(error);
      answer(JSON.stringify({ id: id, ok: false, error: text }));
    });
  });
})();
