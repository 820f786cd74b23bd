#include "framework/http_client.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>

#include "framework/event_hub.h"

namespace lq {

namespace {

// Qt runs at most six HTTP/1.1 requests per origin and manager at once and
// queues the rest, so a seventh open stream would wait for one to end. More
// managers, each with its own connections, keep every stream moving.
constexpr int kRequestsPerManagerAndOrigin = 6;
constexpr int kMaxRedirects = 20;
constexpr qint64 kMaxChunk = 64 * 1024;

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(const std::string& s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

bool is_header_value(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

Result<std::vector<std::pair<std::string, std::string>>> read_headers(const json& headers) {
  const std::string form = "headers must be a list of [name, value] texts";
  if (!headers.is_array()) return Err(form);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : headers) {
    if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string()) return Err(form);
    std::string name = h[0].get<std::string>(), value = h[1].get<std::string>();
    if (!is_token(name)) return Err("invalid header name " + json(name).dump());
    if (!is_header_value(value)) return Err("the value of the header " + name + " holds a line break");
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

QNetworkRequest build_request(const QUrl& url, const std::vector<std::pair<std::string, std::string>>& headers) {
  QNetworkRequest r(url);
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  r.setMaximumRedirectsAllowed(kMaxRedirects);
  r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  r.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // Repeated names are joined, as fetch does.
  for (const auto& [name, value] : headers) {
    const QByteArray n = QByteArray::fromStdString(name);
    QByteArray v = QByteArray::fromStdString(value);
    if (r.hasRawHeader(n)) v = r.rawHeader(n) + ", " + v;
    r.setRawHeader(n, v);
  }
  return r;
}

int status_of(const QNetworkReply& reply) {
  return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A redirect that Qt follows once the hop is allowed: not the response. Its
// head comes before Qt asks about the hop.
bool is_hop(const QNetworkReply& reply) {
  const int s = status_of(reply);
  return (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && reply.hasRawHeader("Location");
}

// Qt turns HTTP error statuses into reply errors; with a status they are
// responses like any other, not failures.
bool is_status_error(QNetworkReply::NetworkError e) {
  return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
         (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError) ||
         e == QNetworkReply::ProtocolInvalidOperationError;
}

json event(std::uint64_t rid, const char* kind) { return json{{"rid", rid}, {"kind", kind}}; }

}  // namespace

Result<std::uint64_t> HttpClient::prepare(const std::string& window, const std::string& method, const std::string& url,
                                          const json& headers, const std::optional<std::string>& body) {
  if (!is_token(method)) return Err("invalid method " + json(method).dump());
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (auto s = check_http_address(scope_, parsed); !s) return Err(s.error());
  auto list = read_headers(headers);
  if (!list) return Err(list.error());
  Pending p;
  if (body) {
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*body),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return Err("the request body is not Base64");
    p.body = *decoded;
  }
  p.window = window;
  p.request = build_request(parsed, *list);
  p.method = QByteArray::fromStdString(method);
  p.origin = parsed.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString().toLower();
  const std::uint64_t rid = next_rid_++;
  pending_.emplace(rid, std::move(p));
  return rid;
}

Result<HttpClient::Pending*> HttpClient::owned(const std::string& window, std::uint64_t rid) {
  auto it = pending_.find(rid);
  // Another page's request is as unknown to this one as a finished one.
  if (it == pending_.end() || it->second.window != window) return Err("unknown request " + std::to_string(rid));
  return &it->second;
}

Status HttpClient::send(const std::string& window, std::uint64_t rid) {
  auto found = owned(window, rid);
  if (!found) return Err(found.error());
  Pending& p = **found;
  if (p.reply) return Err("request " + std::to_string(rid) + " was already sent");
  p.page = EventHub::instance().bridge(QString::fromStdString(window));
  if (!p.page) return Err("no page is open in the window " + window);
  p.manager = acquire_manager(p.origin);
  QNetworkReply* reply = p.body ? p.manager->sendCustomRequest(p.request, p.method, *p.body)
                                : p.manager->sendCustomRequest(p.request, p.method);
  p.reply = reply;
  QObject::connect(reply, &QNetworkReply::redirected, reply, [this, rid](const QUrl& url) { on_redirected(rid, url); });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, rid] { on_head(rid); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, rid] { on_data(rid); });
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, rid] { on_finished(rid); });
  // A page that goes away takes its requests with it.
  QObject::connect(p.page.data(), &QObject::destroyed, reply, [this, rid] {
    if (auto it = pending_.find(rid); it != pending_.end()) {
      it->second.cancelled = true;
      if (it->second.reply) it->second.reply->abort();
    }
  });
  return ok_status();
}

Status HttpClient::cancel(const std::string& window, std::uint64_t rid) {
  auto found = owned(window, rid);
  if (!found) return Err(found.error());
  Pending& p = **found;
  if (!p.reply) {
    pending_.erase(rid);
    return ok_status();
  }
  p.cancelled = true;
  p.reply->abort();
  return ok_status();
}

QNetworkAccessManager* HttpClient::acquire_manager(const QString& origin) {
  for (Manager& m : managers_) {
    if (m.nam && m.active[origin] < kRequestsPerManagerAndOrigin) {
      ++m.active[origin];
      return m.nam;
    }
  }
  auto* nam = new QNetworkAccessManager(QCoreApplication::instance());
  managers_.push_back(Manager{nam, {{origin, 1}}});
  return nam;
}

void HttpClient::release_manager(QNetworkAccessManager* nam, const QString& origin) {
  for (Manager& m : managers_) {
    if (m.nam == nam) --m.active[origin];
  }
}

void HttpClient::on_redirected(std::uint64_t rid, const QUrl& url) {
  auto it = pending_.find(rid);
  if (it == pending_.end() || !it->second.reply) return;
  Pending& p = it->second;
  const QUrl target = p.reply->url().resolved(url);
  if (auto s = check_http_address(scope_, target); !s) {
    p.refusal = "redirect refused: " + s.error();
    p.reply->abort();
    return;
  }
  emit p.reply->redirectAllowed();
}

void HttpClient::send_head(Pending& p, std::uint64_t rid) {
  if (p.head_sent || !p.page) return;
  p.head_sent = true;
  const QNetworkReply& r = *p.reply;
  json headers = json::array();
  for (const auto& [name, value] : r.rawHeaderPairs()) {
    headers.push_back({QString::fromLatin1(name).toStdString(), QString::fromLatin1(value).toStdString()});
  }
  json head = event(rid, "head");
  head["status"] = status_of(r);
  head["status_text"] = r.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
  head["url"] = r.url().toString(QUrl::FullyEncoded).toStdString();
  head["headers"] = std::move(headers);
  p.page->emit_event(kHttpStreamEvent, head);
}

void HttpClient::send_chunk(Pending& p, std::uint64_t rid) {
  // What has piled up goes out in pieces, so the page decodes one while the
  // next is written.
  while (p.page && p.reply->bytesAvailable() > 0) {
    const QByteArray data = p.reply->read(kMaxChunk);
    // Base64 needs no escaping, so the payload is written straight out.
    const QByteArray text = R"({"rid":)" + QByteArray::number(rid) + R"(,"kind":"chunk","data":")" + data.toBase64() + R"("})";
    p.page->emit_event_text(kHttpStreamEvent, QString::fromLatin1(text));
  }
}

void HttpClient::on_head(std::uint64_t rid) {
  auto it = pending_.find(rid);
  if (it == pending_.end() || it->second.cancelled || !it->second.reply) return;
  if (is_hop(*it->second.reply) || !it->second.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
    return;
  }
  send_head(it->second, rid);
}

void HttpClient::on_data(std::uint64_t rid) {
  auto it = pending_.find(rid);
  if (it == pending_.end() || it->second.cancelled || !it->second.reply) return;
  Pending& p = it->second;
  if (is_hop(*p.reply)) {
    p.reply->readAll();
    return;
  }
  send_head(p, rid);
  send_chunk(p, rid);
}

void HttpClient::on_finished(std::uint64_t rid) {
  auto node = pending_.extract(rid);
  if (node.empty()) return;
  Pending& p = node.mapped();
  release_manager(p.manager, p.origin);
  QNetworkReply& reply = *p.reply;
  reply.deleteLater();
  if (p.cancelled || !p.page) return;
  const QNetworkReply::NetworkError error = reply.error();
  const bool has_status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  if (!p.refusal.empty() || (error != QNetworkReply::NoError && !(has_status && is_status_error(error)))) {
    json failure = event(rid, "error");
    failure["message"] = p.refusal.empty() ? reply.errorString().toStdString() : p.refusal;
    p.page->emit_event(kHttpStreamEvent, failure);
    return;
  }
  send_head(p, rid);
  send_chunk(p, rid);
  p.page->emit_event(kHttpStreamEvent, event(rid, "end"));
}

}  // namespace lq
