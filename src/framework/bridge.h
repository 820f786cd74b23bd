// The bridge between one page and the native side: one object per page on the
// page's own QWebChannel, with the window label and a nonce fixed at creation.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

// One call from a page, after the origin and nonce checks.
struct BridgeCall {
  std::string window;  // label of the calling window
  std::string name;
  json args;
  bool bytes_payload = false;
};

// Settles a call exactly once; safe to call from any thread, also after the
// bridge is gone (the answer is then dropped).
using BridgeAnswer = std::function<void(Result<json>)>;
using BridgeDispatch = std::function<void(BridgeCall, BridgeAnswer)>;

// The address of the document the page shows now; empty once the page is gone.
using PageAddress = std::function<QUrl()>;

class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(QString label, QString nonce, PageAddress page_address, BridgeDispatch dispatch, QObject* parent = nullptr);

  const QString& label() const { return label_; }
  const QString& nonce() const { return nonce_; }

  // Events reach the page only under the names it listens to; listening is a
  // platform command, so a window without that right hears nothing.
  void listen(const QString& name) { listening_.insert(name); }
  void unlisten(const QString& name) { listening_.remove(name); }
  bool listens(const QString& name) const { return listening_.contains(name); }
  void emit_event(const QString& name, const json& payload);
  // Several events of one name in one message: `payloads` is a JSON array
  // whose elements the page hears one by one, in order.
  void emit_events(const QString& name, const QString& payloads);
  // The same for a payload built as a Qt value, which the channel writes out
  // once and the page receives parsed: for body chunks, escaped only once.
  void emit_event_value(const QString& name, const QJsonObject& payload);
  // Several such payloads in one message, delivered in order.
  void emit_event_values(const QString& name, const QJsonArray& payloads);

  // Called by the page's script: args is JSON text; bytes marks a call made
  // with raw bytes, whose arguments do not travel.
  Q_INVOKABLE void invoke(const QString& nonce, const QString& call_id, const QString& name, const QString& args,
                          bool bytes);

 signals:
  void settled(const QString& call_id, bool ok, const QString& payload);
  void event(const QString& name, const QString& payload);
  void events(const QString& name, const QString& payloads);
  void event_value(const QString& name, const QJsonObject& payload);
  void event_values(const QString& name, const QJsonArray& payloads);

 private:
  bool from_own_page(const QString& nonce) const;

  QString label_;
  QString nonce_;
  PageAddress page_address_;
  BridgeDispatch dispatch_;
  QSet<QString> listening_;
};

// The script injected into every document before page scripts run
// (bridge_script.js, with the web channel's own script and the nonce).
QString bridge_script(const QString& nonce);

}  // namespace lq
