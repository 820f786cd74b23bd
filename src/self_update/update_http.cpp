#include "self_update/update_http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "self_update/update_address.h"

namespace lq {

namespace {

constexpr const char* kUserAgent = "lumaro-quarn-updater";
// Qt's network thread reads ahead of this one without limit unless told; with a
// bound it stops reading from the socket, so a runaway answer is not held in
// memory before the size check sees it.
constexpr qint64 kReadAhead = 256 * 1024;

int status_of(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

}  // namespace

Result<HttpHead> http_get(const std::string& url, const std::string& accept, const HttpLimits& limits,
                          const BodySink& sink) {
  if (auto allowed = check_update_address(url, limits.allow_loopback_http); !allowed) return Err(allowed.error());
  QNetworkAccessManager nam;
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  request.setRawHeader("Accept", QByteArray::fromStdString(accept));
  request.setRawHeader("User-Agent", kUserAgent);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  QEventLoop loop;
  QNetworkReply* reply = nam.get(request);
  reply->setReadBufferSize(kReadAhead);
  std::optional<std::string> failure;
  std::uint64_t received = 0;
  auto fail = [&](std::string text) {
    if (!failure) failure = std::move(text);
    reply->abort();
  };

  QTimer idle;
  idle.setSingleShot(true);
  QObject::connect(&idle, &QTimer::timeout, [&] { fail(kRequestTimedOut); });
  idle.start(limits.idle);
  QTimer total;
  total.setSingleShot(true);
  QObject::connect(&total, &QTimer::timeout, [&] { fail(kRequestTimedOut); });
  if (limits.total) total.start(*limits.total);

  const std::string too_large = "the response is larger than " + std::to_string(limits.max_bytes) + " bytes";
  QObject::connect(reply, &QNetworkReply::metaDataChanged, [&] {
    idle.start(limits.idle);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const int status = status_of(reply);
    if (status >= 200 && status < 300 && length.isValid() && length.toULongLong() > limits.max_bytes) fail(too_large);
  });
  auto take = [&] {
    idle.start(limits.idle);
    const QByteArray chunk = reply->readAll();
    const int status = status_of(reply);
    if (failure || status < 200 || status >= 300) return;
    received += static_cast<std::uint64_t>(chunk.size());
    if (received > limits.max_bytes) return fail(too_large);
    if (auto taken = sink(chunk.constData(), static_cast<std::size_t>(chunk.size())); !taken) fail(taken.error());
  };
  QObject::connect(reply, &QNetworkReply::redirected, [&](const QUrl& to) {
    auto allowed = check_update_address(to.toString().toStdString(), limits.allow_loopback_http);
    if (!allowed) return fail(allowed.error());
    emit reply->redirectAllowed();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, take);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  if (reply->bytesAvailable() > 0) take();

  // A redirect Qt does not follow by itself (to another scheme, such as
  // file://) ends as the 3xx answer: say why instead of naming the status.
  const int final_status = status_of(reply);
  const QByteArray location = reply->rawHeader("Location");
  if (!failure && final_status >= 300 && final_status < 400 && !location.isEmpty()) {
    const std::string to = reply->url().resolved(QUrl::fromEncoded(location)).toString().toStdString();
    auto allowed = check_update_address(to, limits.allow_loopback_http);
    failure = allowed ? "the redirect to " + to + " was not followed" : allowed.error();
  }
  HttpHead head{status_of(reply), reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString()};
  const bool network_error = reply->error() != QNetworkReply::NoError && head.status == 0;
  const std::string error_text = reply->errorString().toStdString();
  delete reply;
  if (failure) return Err(*failure);
  if (network_error) return Err(error_text);
  return head;
}

}  // namespace lq
