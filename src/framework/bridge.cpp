#include "framework/bridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <memory>

#include "framework/document_scheme.h"

namespace lq {

Bridge::Bridge(QString label, QString nonce, PageAddress page_address, BridgeDispatch dispatch, QObject* parent)
    : QObject(parent),
      label_(std::move(label)),
      nonce_(std::move(nonce)),
      page_address_(std::move(page_address)),
      dispatch_(std::move(dispatch)) {}

bool Bridge::from_own_page(const QString& nonce) const {
  // A page that navigated away from the documents, or a script that does not
  // know this page's nonce, gets nothing.
  return nonce == nonce_ && is_document_origin(page_address_());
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
    const bool ok = result.ok();
    QString payload = ok ? QString::fromStdString(result.value().dump()) : QString::fromStdString(result.error());
    // A worker may answer while the window closes on the main thread: the
    // bridge is looked at only there, through the application, which outlives it.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [self, call_id, ok, payload] {
          if (self) emit self->settled(call_id, ok, payload);
        },
        Qt::QueuedConnection);
  };
  dispatch_(std::move(call), std::move(answer));
}

void Bridge::emit_event(const QString& name, const json& payload) {
  if (listening_.contains(name)) emit event(name, QString::fromStdString(payload.dump()));
}

void Bridge::emit_events(const QString& name, const QString& payloads) {
  if (listening_.contains(name)) emit events(name, payloads);
}

void Bridge::emit_event_value(const QString& name, const QJsonObject& payload) {
  if (listening_.contains(name)) emit event_value(name, payload);
}

void Bridge::emit_event_values(const QString& name, const QJsonArray& payloads) {
  if (listening_.contains(name)) emit event_values(name, payloads);
}

namespace {

QString read_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("%s is missing from the build", qPrintable(path));
  return QString::fromUtf8(file.readAll());
}

}  // namespace

QString bridge_script(const QString& nonce) {
  static const QString channel = read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  static const QString bridge = read_resource(QStringLiteral(":/lq/bridge_script.js"));
  // The channel's script defines QWebChannel inside this closure only.
  return QStringLiteral("(function () {\nvar module = { exports: {} };\n%1\n;%2(%3, QWebChannel);\n})();")
      .arg(channel, bridge.trimmed(), QString::fromStdString(json(nonce.toStdString()).dump()));
}

}  // namespace lq
