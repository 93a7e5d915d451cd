// The privileged half of the bridge. It runs in a private script world: pages cannot see this
// world's globals, so they can neither reach the channel nor change what this script believes
// its frame's location to be. It stamps every call with that location's origin.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.quorvex;
  if (!channel) return;
  var CALL = '__quorvex_call__', ANSWER = '__quorvex_answer__';
  var location = window.location;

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
      message = JSON.stringify({ origin: location.protocol + '//' + location.host,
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
