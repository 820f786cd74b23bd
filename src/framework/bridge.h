// The bridge between one page and the native side: one object per page on the
// page's own QWebChannel, with the window label and a nonce fixed at creation.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>

#include "framework/json.h"
#include "framework/result.h"

class QWebEnginePage;

namespace lq {

// One call from a page, after the origin and nonce checks.
struct BridgeCall {
  std::string window;  // label of the calling window
  std::string name;
  json args;
  bool bytes_payload = false;
};

// Settles a call exactly once; safe to call from any thread.
using BridgeAnswer = std::function<void(Result<json>)>;
using BridgeDispatch = std::function<void(BridgeCall, BridgeAnswer)>;

class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(QString label, QString nonce, QWebEnginePage* page, BridgeDispatch dispatch, QObject* parent = nullptr);

  const QString& label() const { return label_; }
  const QString& nonce() const { return nonce_; }

  // Events reach the page only under the names it listens to; listening is a
  // platform command, so a window without that right hears nothing.
  void listen(const QString& name) { listening_.insert(name); }
  void unlisten(const QString& name) { listening_.remove(name); }
  void emit_event(const QString& name, const json& payload);
  // The same with the payload already written as JSON text, for payloads too
  // large to build and write twice (body chunks).
  void emit_event_text(const QString& name, const QString& payload_json);

  // Called by the page's script: args is JSON text (or Base64 when bytes).
  Q_INVOKABLE void invoke(const QString& nonce, const QString& call_id, const QString& name, const QString& args,
                          bool bytes);

 signals:
  void settled(const QString& call_id, bool ok, const QString& payload);
  void event(const QString& name, const QString& payload);

 private:
  bool from_own_page(const QString& nonce) const;

  QString label_;
  QString nonce_;
  QPointer<QWebEnginePage> page_;
  BridgeDispatch dispatch_;
  QSet<QString> listening_;
};

// The script injected into every document before page scripts run: it defines
// window.__LQ_NATIVE__ (invoke, listen) over the page's channel, and moves the
// window when the page presses on an element marked data-lq-drag-region.
QString bridge_script(const QString& nonce);

}  // namespace lq
