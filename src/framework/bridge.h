// The bridge between one page and the native side: one object per page on the
// page's own QWebChannel, with the window label and a nonce fixed at creation.
#pragma once

#include <QObject>
#include <QPointer>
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

  // Sends a native event to this page.
  void emit_event(const QString& name, const json& payload);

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
};

// The script injected into every document before page scripts run: it defines
// window.__LQ_NATIVE__ (invoke, listen) over the page's channel.
QString bridge_script(const QString& nonce);

}  // namespace lq
