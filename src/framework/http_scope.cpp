#include "framework/http_scope.h"

#include <algorithm>

namespace lq {

namespace {

int default_port(const QString& scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : -1; }

bool same_origin(const QUrl& url, const QUrl& origin) {
  const QString scheme = url.scheme().toLower();
  return scheme == origin.scheme().toLower() &&
         url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
         url.port(default_port(scheme)) == origin.port(default_port(scheme));
}

}  // namespace

Status check_http_address(const HttpScope& scope, const QUrl& url) {
  const bool allowed = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
                       std::any_of(scope.origins.begin(), scope.origins.end(), [&](const std::string& o) {
                         return same_origin(url, QUrl(QString::fromStdString(o)));
                       });
  if (allowed) return ok_status();
  return Err("url not allowed by the HTTP scope: " + url.toString(QUrl::RemoveUserInfo).toStdString());
}

}  // namespace lq
