// The custom secure scheme that serves the embedded documents to every web view.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace lq {

// Documents are served from lq://app/… — a stable secure origin, so
// localStorage, IndexedDB, BroadcastChannel and crypto.randomUUID work.
inline constexpr const char* kDocumentScheme = "lq";
inline constexpr const char* kDocumentHost = "app";

struct Document {
  std::string bytes;
  std::string content_type;
};

using DocumentSource = std::function<Result<Document>(std::string_view path)>;

// Must run before the QApplication exists.
void register_document_scheme();

// The address of a document path such as "/index.html".
QUrl document_url(const QString& path_and_query);
bool is_document_origin(const QUrl& url);

// Serves each path from the source once and from memory afterwards: the
// documents are fixed for the life of the process, and a window that opens
// again (or a second window) then gets them without decompressing anew.
class DocumentSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit DocumentSchemeHandler(DocumentSource source, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  struct Served {
    QByteArray bytes;
    QByteArray content_type;
  };

  DocumentSource source_;
  QHash<QString, Served> served_;  // by request path; main thread only
};

}  // namespace lq
