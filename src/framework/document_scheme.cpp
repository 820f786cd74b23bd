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
  auto doc = source_(url.path(QUrl::FullyEncoded).toStdString());
  if (!doc) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(QByteArray::fromStdString(doc->bytes));
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArray::fromStdString(doc->content_type), body);
}

}  // namespace lq
