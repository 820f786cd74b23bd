#include "self_update/update_address.h"

#include <QHostAddress>
#include <QUrl>

namespace lq {

namespace {

QUrl parsed(const std::string& url) { return QUrl(QString::fromStdString(url), QUrl::StrictMode); }

bool has_loopback_host(const QUrl& url) {
  if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(url.host()) && address.isLoopback();
}

}  // namespace

bool is_loopback_address(const std::string& url) {
  const QUrl u = parsed(url);
  return u.isValid() && (u.scheme() == "http" || u.scheme() == "https") && has_loopback_host(u);
}

Status check_update_address(const std::string& url, bool allow_loopback_http) {
  const QUrl u = parsed(url);
  if (u.isValid() && !u.host().isEmpty()) {
    if (u.scheme() == "https") return ok_status();
    if (u.scheme() == "http" && allow_loopback_http && has_loopback_host(u)) return ok_status();
  }
  return Err("the update address is not an https address: " + url);
}

}  // namespace lq
