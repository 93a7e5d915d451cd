// The page's half of the bridge: window.__HOST__. It runs in the page's own world and holds
// no privilege: it only raises call events and waits for answer events, so a page that tampers
// with it can only break its own calls. The @...@ names are filled in when the browser is built.
(function () {
  'use strict';
  if (window.__HOST__) return;
  var CALL = '__quorvex_call__', ANSWER = '__quorvex_answer__';
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent, parse = JSON.parse, stringify = JSON.stringify;
  var PromiseCtor = Promise, freeze = Object.freeze, define = Object.defineProperty;
  var waiting = Object.create(null);
  var nextId = 1;

  listen.call(window, ANSWER, function (event) {
    var answer;
    try { answer = parse(event.detail); } catch (_) { return; }
    var call = answer && waiting[answer.id];
    if (!call) return;
    delete waiting[answer.id];
    if (answer.ok) call.resolve(answer.value === undefined ? null : answer.value);
    else call.reject(answer.error);
  });

  function send(kind, name, args) {
    return new PromiseCtor(function (resolve, reject) {
      var id = nextId++;
      var text;
      try {
        text = stringify({ id: id, kind: kind, name: String(name),
                           args: args === undefined || args === null ? {} : args });
      } catch (error) {
        reject('the arguments cannot be sent: ' + error);
        return;
      }
      waiting[id] = { resolve: resolve, reject: reject };
      dispatch.call(window, new Custom(CALL, { detail: text }));
    });
  }
  function framework(name) {
    return function (args) { return send('framework', name, args); };
  }

  var currentWindow = freeze({
    minimize: framework('window.minimize'),
    maximize: framework('window.maximize'),
    unmaximize: framework('window.unmaximize'),
    toggleMaximize: framework('window.toggleMaximize'),
    isMaximized: framework('window.isMaximized'),
    close: framework('window.close'),
    // The shell's menu reaches over the tab area; only the shell page may ask for this.
    setTabsCovered: function (covered) {
      return send('framework', 'window.setTabsCovered', { covered: !!covered });
    },
    // Silences every sound of this page's view, its frames' included (the games hub's mute).
    setMuted: function (muted) {
      return send('framework', 'window.setMuted', { muted: !!muted });
    },
  });
  var listeners = Object.create(null);
  var host = freeze({
    core: freeze({ invoke: function (command, args) { return send('invoke', command, args); } }),
    window: freeze({ getCurrentWindow: function () { return currentWindow; } }),
    app: freeze({
      getName: function () { return PromiseCtor.resolve('@QUORVEX_PRODUCT_NAME@'); },
      getVersion: function () { return PromiseCtor.resolve('@PROJECT_VERSION@'); },
      getIdentifier: function () { return PromiseCtor.resolve('@QUORVEX_IDENTIFIER@'); },
    }),
    event: freeze({
      listen: function (name, handler) {
        var key = String(name);
        (listeners[key] = listeners[key] || []).push(handler);
        return PromiseCtor.resolve(function () {
          listeners[key] = (listeners[key] || []).filter(function (h) { return h !== handler; });
        });
      },
      emit: function (name, payload) {
        (listeners[String(name)] || []).slice().forEach(function (handler) {
          try { handler({ event: String(name), payload: payload }); } catch (_) {}
        });
        return PromiseCtor.resolve(null);
      },
    }),
    path: freeze({ sep: '/', delimiter: ':' }),
    dialog: freeze({
      message: function (text) { return send('framework', 'dialog.message', { text: String(text) }); },
      // The AI page's export: the host's save dialog writes `json` when the chosen name ends in
      // .json and `markdown` otherwise; answers the chosen file's name, or null when cancelled.
      save: function (options) {
        var o = options || {};
        return send('framework', 'dialog.save',
                    { name: String(o.name), markdown: String(o.markdown), json: String(o.json) });
      },
    }),
    // The AI page puts an answer's own text on the clipboard through the host.
    clipboard: freeze({
      writeText: function (text) { return send('framework', 'clipboard.writeText', { text: text }); },
    }),
    os: freeze({
      platform: framework('os.platform'),
      arch: framework('os.arch'),
      type: framework('os.type'),
      family: framework('os.family'),
      version: framework('os.version'),
      locale: framework('os.locale'),
      exeExtension: framework('os.exeExtension'),
    }),
    // Kids mode: any page may ask for its status; only the shell page may turn it on or off.
    kids: freeze({
      status: framework('kids.status'),
      enter: framework('kids.enter'),
      gateQuestion: framework('kids.gateQuestion'),
      answerGate: framework('kids.answerGate'),
      exit: framework('kids.exit'),
    }),
    shell: freeze({
      open: function (address) { return send('framework', 'shell.open', { url: String(address) }); },
      // The shell's download notice: opens the browser's download folder.
      openDownloads: framework('shell.openDownloads'),
    }),
    // The AI page's key store, kept by the host: load() answers { keys, protection }, where keys
    // is the saved key map's JSON text or null; save(text) replaces it. Only the AI page may
    // save, and only it and the self-test page may load.
    keystore: freeze({
      load: framework('keystore.load'),
      save: function (text) { return send('framework', 'keystore.save', { keys: String(text) }); },
    }),
  });
  define(window, '__HOST__', { value: host, writable: false, configurable: false, enumerable: false });

  // The browser's own pages show their alerts in the host's message box and have no
  // confirmation dialog. Every other page, a web site or a frame whose origin is opaque, keeps
  // the engine's own dialogs: a site's `if (confirm(...))` must really ask. The origin is read
  // before any script of the page has run, so the page cannot have changed it yet.
  if (self.origin !== '@QUORVEX_PAGE_ORIGIN@') return;
  var ignore = function () {};
  var then = PromiseCtor.prototype.then;
  window.alert = function (text) {
    var shown = send('framework', 'dialog.message', { text: arguments.length ? String(text) : '' });
    then.call(shown, ignore, ignore);
  };
  // The confirmation dialog is not among the granted operations: the call answers a promise
  // that is rejected, and nothing is shown.
  window.confirm = function () {
    return PromiseCtor.reject('dialog.confirm is not allowed');
  };
})();
