// Injected into every document before any page script runs. The shell calls
// this function with the page's nonce and the web channel's constructor, so
// only this closure knows the nonce. It defines window.__LQ_NATIVE__ (invoke,
// listen) over the page's channel, and moves the window when the page presses
// on an element marked data-lq-drag-region.
(function (NONCE, QWebChannel) {
  'use strict';
  if (window.__LQ_NATIVE__) return;
  // The transport stays where the engine delivers messages to it; calls
  // through it without this page's nonce are refused natively.
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;
  var pending = new Map();
  // Per name, its handlers as an array that is replaced, never changed: a
  // delivery walks the handlers that stood when it began, and a batch of
  // events costs no copy per event.
  var listeners = new Map();
  var seq = 0;

  function deliver(name, value) {
    var entry = listeners.get(name);
    if (!entry) return;
    var handlers = entry.handlers;
    for (var i = 0; i < handlers.length; i++) {
      try { handlers[i](value); } catch (e) { console.error(e); }
    }
  }

  var ready = new Promise(function (resolve) {
    new QWebChannel(transport, function (channel) {
      var bridge = channel.objects.lq_bridge;
      bridge.settled.connect(function (id, ok, payload) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (!ok) return p.reject(payload);
        var value;
        try { value = JSON.parse(payload); } catch (e) { return p.reject(String(e)); }
        p.resolve(value);
      });
      bridge.event.connect(function (name, payload) {
        var value = null;
        try { value = JSON.parse(payload); } catch (e) {}
        deliver(name, value);
      });
      // A batch: one message, each payload its own event, in order.
      bridge.events.connect(function (name, payloads) {
        var values = [];
        try { values = JSON.parse(payloads); } catch (e) {}
        for (var i = 0; i < values.length; i++) deliver(name, values[i]);
      });
      // Payloads the channel already carries as values (body chunks), one or several to a message.
      bridge.event_value.connect(deliver);
      bridge.event_values.connect(function (name, values) {
        for (var i = 0; i < values.length; i++) deliver(name, values[i]);
      });
      resolve(bridge);
    });
  });

  // Raw bytes are no command's arguments: such a call goes out marked, without
  // them, and is refused with the dispatcher's own text.
  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = String(++seq);
      pending.set(id, { resolve: resolve, reject: reject });
      var bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      var text = bytes ? '' : JSON.stringify(args === undefined ? {} : args);
      ready.then(function (bridge) { bridge.invoke(NONCE, id, String(name), text, bytes); });
    });
  }

  function warn(what) {
    return function (error) { console.warn(what, error); };
  }

  // The native side learns of a name when its first handler comes and of its
  // end when the last one goes; calls go out in order, so the last word wins.
  function listen(name, handler) {
    name = String(name);
    var entry = listeners.get(name);
    if (!entry) {
      entry = { handlers: [] };
      listeners.set(name, entry);
      invoke('plugin:event|listen', { event: name }).catch(warn('listen ' + name));
    }
    if (entry.handlers.indexOf(handler) < 0) entry.handlers = entry.handlers.concat([handler]);
    return function () {
      var at = entry.handlers.indexOf(handler);
      if (at < 0) return;
      entry.handlers = entry.handlers.slice(0, at).concat(entry.handlers.slice(at + 1));
      if (entry.handlers.length > 0 || listeners.get(name) !== entry) return;
      listeners.delete(name);
      invoke('plugin:event|unlisten', { event: name }).catch(warn('unlisten ' + name));
    };
  }

  // Only the marked element itself moves the window: its controls stay clickable.
  document.addEventListener('mousedown', function (e) {
    var target = e.target;
    if (e.button !== 0 || !target || !target.hasAttribute || !target.hasAttribute('data-lq-drag-region')) return;
    e.preventDefault();
    invoke('plugin:window|start_dragging', {}).catch(warn('start_dragging'));
  }, true);

  Object.defineProperty(window, '__LQ_NATIVE__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, configurable: false, enumerable: false
  });
})
