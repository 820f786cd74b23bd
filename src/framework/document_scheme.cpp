#include "framework/document_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace lq {

void register_document_scheme() {
  QWebEngineUrlScheme scheme(kDocumentScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl document_url(const QString& path_and_query) {
  return QUrl(QString("%1://%2%3").arg(kDocumentScheme, kDocumentHost, path_and_query));
}

bool is_document_origin(const QUrl& url) {
  return url.scheme() == kDocumentScheme && url.host() == kDocumentHost && url.port() == -1;
}

DocumentSchemeHandler::DocumentSchemeHandler(DocumentSource source, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), source_(std::move(source)) {}

void DocumentSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!is_document_origin(url)) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  const QString path = url.path(QUrl::FullyEncoded);
  auto cached = served_.constFind(path);
  if (cached == served_.cend()) {
    auto doc = source_(path.toStdString());
    if (!doc) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    cached = served_.insert(path, Served{QByteArray::fromStdString(doc->bytes), QByteArray::fromStdString(doc->content_type)});
  }
  auto* body = new QBuffer(job);
  body->setData(cached->bytes);  // shared, not copied
  body->open(QIODevice::ReadOnly);
  job->reply(cached->content_type, body);
}

}  // namespace lq
