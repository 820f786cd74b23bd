#include "framework/bridge.h"

#include <QFile>
#include <QMetaObject>
#include <QWebEnginePage>
#include <atomic>
#include <memory>

#include "framework/document_scheme.h"

namespace lq {

Bridge::Bridge(QString label, QString nonce, QWebEnginePage* page, BridgeDispatch dispatch, QObject* parent)
    : QObject(parent), label_(std::move(label)), nonce_(std::move(nonce)), page_(page), dispatch_(std::move(dispatch)) {}

bool Bridge::from_own_page(const QString& nonce) const {
  // A page that navigated away from the documents, or a script that does not
  // know this page's nonce, gets nothing.
  return page_ && nonce == nonce_ && is_document_origin(page_->url());
}

void Bridge::invoke(const QString& nonce, const QString& call_id, const QString& name, const QString& args,
                    bool bytes) {
  if (!from_own_page(nonce)) return;
  BridgeCall call{label_.toStdString(), name.toStdString(), json::object(), bytes};
  if (!bytes) {
    call.args = json::parse(args.toStdString(), nullptr, false);
    if (call.args.is_discarded()) call.args = json::object();
  }
  QPointer<Bridge> self(this);
  auto once = std::make_shared<std::atomic_bool>(false);
  BridgeAnswer answer = [self, call_id, once](Result<json> result) {
    if (once->exchange(true)) return;
    bool ok = result.ok();
    QString payload = ok ? QString::fromStdString(result.value().dump()) : QString::fromStdString(result.error());
    // Answers from worker threads are delivered on the bridge's own thread.
    QMetaObject::invokeMethod(
        self.data() ? static_cast<QObject*>(self.data()) : nullptr,
        [self, call_id, ok, payload] {
          if (self) emit self->settled(call_id, ok, payload);
        },
        Qt::QueuedConnection);
  };
  if (!self) return;
  dispatch_(std::move(call), std::move(answer));
}

void Bridge::emit_event(const QString& name, const json& payload) {
  if (listening_.contains(name)) emit event(name, QString::fromStdString(payload.dump()));
}

void Bridge::emit_event_text(const QString& name, const QString& payload_json) {
  if (listening_.contains(name)) emit event(name, payload_json);
}

QString bridge_script(const QString& nonce) {
  QFile channel_js(":/qtwebchannel/qwebchannel.js");
  if (!channel_js.open(QIODevice::ReadOnly)) qFatal("the web channel script is missing from the Qt build");
  const QString channel_source = QString::fromUtf8(channel_js.readAll());
  // Runs before any page script, so only this closure knows the nonce.
  return QStringLiteral(R"JS((function () {
  'use strict';
  if (window.__LQ_NATIVE__) return;
  // The transport stays where the engine delivers messages to it; calls
  // through it without this page's nonce are refused natively.
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;
  var NONCE = %1;
  var module = { exports: {} };
  %2
  var pending = new Map();
  var listeners = new Map();
  var seq = 0;
  var ready = new Promise(function (resolve) {
    new QWebChannel(transport, function (channel) {
      var bridge = channel.objects.lq_bridge;
      bridge.settled.connect(function (id, ok, payload) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) {
          var value;
          try { value = JSON.parse(payload); } catch (e) { p.reject(String(e)); return; }
          p.resolve(value);
        } else {
          p.reject(payload);
        }
      });
      bridge.event.connect(function (name, payload) {
        var set = listeners.get(name);
        if (!set) return;
        var value = null;
        try { value = JSON.parse(payload); } catch (e) {}
        Array.from(set).forEach(function (h) { try { h(value); } catch (e) { console.error(e); } });
      });
      resolve(bridge);
    });
  });
  function toBase64(view) {
    var bytes = new Uint8Array(view.buffer || view, view.byteOffset || 0, view.byteLength);
    var s = '';
    for (var i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
    return btoa(s);
  }
  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = String(++seq);
      pending.set(id, { resolve: resolve, reject: reject });
      var bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      var text = bytes ? toBase64(args) : JSON.stringify(args === undefined ? {} : args);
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
    var set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
      invoke('plugin:event|listen', { event: name }).catch(warn('listen ' + name));
    }
    set.add(handler);
    return function () {
      if (!set.delete(handler) || set.size > 0 || listeners.get(name) !== set) return;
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
})();)JS")
      .arg(QString::fromStdString(json(nonce.toStdString()).dump()), channel_source);
}

}  // namespace lq
