#include "framework/http_client.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <utility>

#include "framework/base64.h"
#include "framework/event_hub.h"
#include "framework/http_request_headers.h"
#include "framework/text.h"

namespace lq {

namespace {

constexpr int kMaxRedirects = 20;
// What one event carries at most (several to a window, so the page's
// acknowledgements keep a download flowing), and what the reply holds before
// the server is made to wait.
constexpr qint64 kMaxChunk = 64 * 1024;
constexpr qint64 kReadBuffer = 256 * 1024;
// Streams read in many small pieces (a model's reply, token by token) go to
// their page at most this often, all of its streams together: every message
// costs the page a task and a parse, so pieces that come close together, of
// one stream or of several, travel as one message. The page draws
// a reply on a clock of its own, so the pace only bounds how late a piece
// arrives: well under the 50 ms in which a reader still sees text as it comes.
// A read after a quiet spell goes at once.
constexpr std::chrono::milliseconds kReadPace{25};

QNetworkRequest build_request(const QUrl& url, const HeaderList& headers) {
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

// Where a UTF-8 character that the bytes only begin starts; the size when
// the bytes end on a character boundary.
qsizetype complete_utf8_length(const QByteArray& bytes) {
  const qsizetype n = bytes.size();
  for (qsizetype back = 1; back <= std::min<qsizetype>(4, n); ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    const qsizetype needed = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return back < needed ? n - back : n;
  }
  return n;
}

// A request body that can be read only once. Qt sends a request again when
// its connection closes before an answer, but a second POST could be billed
// twice; with a body it cannot rewind, Qt reports the failure instead. Qt
// cannot take such a body along a redirect either, so the facility follows
// those itself with a new request.
class OneShotBody : public QIODevice {
 public:
  explicit OneShotBody(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return bytes_.size() - read_; }
  bool reset() override { return false; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const qint64 n = std::min<qint64>(max, bytes_.size() - read_);
    if (n == 0) return -1;
    std::memcpy(data, bytes_.constData() + read_, static_cast<std::size_t>(n));
    read_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 read_ = 0;
};

// What fetch counts as idempotent: sending these again on a fresh
// connection is harmless, as browsers do.
bool is_idempotent(const QByteArray& method) {
  for (const char* m : {"GET", "HEAD", "OPTIONS", "PUT", "DELETE"}) {
    if (method.compare(m, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// Sends the request; one that is not idempotent is never sent twice.
QNetworkReply* send_request(QNetworkAccessManager& nam, QNetworkRequest request, const QByteArray& method,
                            const std::optional<QByteArray>& body) {
  if (is_idempotent(method)) {
    return body ? nam.sendCustomRequest(request, method, *body) : nam.sendCustomRequest(request, method);
  }
  const QByteArray bytes = body.value_or(QByteArray());
  request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
  request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  auto* upload = new OneShotBody(bytes);
  QNetworkReply* reply = nam.sendCustomRequest(request, method, upload);
  upload->setParent(reply);
  return reply;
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

// Qt can end a reply without error when the connection drops before the
// declared length arrived; a body cut short is still a failure. A decoded body
// is not measured: the length counts the encoded bytes.
bool cut_short(const QNetworkReply& reply, const QByteArray& method, std::int64_t received) {
  const QVariant declared = reply.header(QNetworkRequest::ContentLengthHeader);
  const int status = status_of(reply);
  if (!declared.isValid() || reply.hasRawHeader("Content-Encoding") || method == "HEAD" || status == 204 ||
      status == 304) {
    return false;
  }
  return received + reply.bytesAvailable() < declared.toLongLong();
}

// Qt turns HTTP error statuses into reply errors; with a status they are
// responses like any other, not failures.
bool is_status_error(QNetworkReply::NetworkError e) {
  return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
         (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError) ||
         e == QNetworkReply::ProtocolInvalidOperationError;
}

QJsonObject event(std::uint64_t rid, const char* kind) {
  return QJsonObject{{"rid", static_cast<double>(rid)}, {"kind", kind}};
}

}  // namespace

HttpClient::~HttpClient() {
  // Its requests end with it and must not call back into it.
  for (auto& [rid, p] : pending_) {
    if (p.reply) QObject::disconnect(p.reply, nullptr, nullptr, nullptr);
  }
  for (Manager& m : managers_) delete m.nam.data();  // with its replies
}

Result<std::uint64_t> HttpClient::prepare(const std::string& window, const std::string& method, const std::string& url,
                                          const json& headers, const std::optional<std::string>& body) {
  if (auto s = check_request_method(method); !s) return Err(s.error());
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (auto s = check_http_address(scope_, parsed); !s) return Err(s.error());
  auto list = read_request_headers(headers);
  if (!list) return Err(list.error());
  Pending p;
  if (body) {
    auto decoded = from_base64(*body);
    if (!decoded) return Err("the request body is not Base64");
    p.body = QByteArray::fromStdString(*decoded);
  }
  p.window = window;
  p.request = build_request(parsed, *list);
  p.method = QByteArray::fromStdString(method);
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
  p.manager = acquire_manager();
  start(p, rid);
  return ok_status();
}

void HttpClient::start(Pending& p, std::uint64_t rid) {
  QNetworkReply* reply = send_request(*p.manager, p.request, p.method, p.body);
  reply->setReadBufferSize(kReadBuffer);
  p.reply = reply;
  QObject::connect(reply, &QNetworkReply::redirected, reply, [this, rid](const QUrl& url) { on_redirected(rid, url); });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, rid] { on_head(rid); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, rid] { queue_flush(rid, Pace::kPaced); });
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, rid] { on_finished(rid); });
  // A page that goes away takes its requests with it.
  QObject::connect(p.page.data(), &QObject::destroyed, reply, [this, rid] {
    if (auto it = pending_.find(rid); it != pending_.end()) {
      it->second.cancelled = true;
      if (it->second.reply) it->second.reply->abort();
    }
  });
}

// A new request to the hop's target, with the method and body fetch keeps:
// 303, and 301 or 302 after a POST, go on as a GET without a body. Runs once
// the hop's reply has finished.
void HttpClient::follow(Pending& p, std::uint64_t rid, const QUrl& target) {
  const int status = status_of(*p.reply);
  p.reply->deleteLater();
  p.reply = nullptr;
  if (++p.redirects > kMaxRedirects) {
    QJsonObject failure = event(rid, "error");
    failure["message"] = "too many redirects";
    emit_to(p, failure);
    return close(rid);
  }
  if ((status == 303 && p.method != "HEAD") || ((status == 301 || status == 302) && p.method == "POST")) {
    p.method = "GET";
    p.body.reset();
    p.request.setRawHeader("Content-Type", {});
  }
  p.request.setUrl(target);
  p.finished = false;
  p.manager = acquire_manager();
  start(p, rid);
}

Status HttpClient::acknowledge(const std::string& window, std::uint64_t rid, std::uint64_t bytes) {
  auto found = owned(window, rid);
  if (!found) return Err(found.error());
  Pending& p = **found;
  p.unacknowledged -= std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(p.unacknowledged));
  // Room made by the page is filled at once: a large download is held by the window, not the pace.
  queue_flush(rid, Pace::kNow);
  return ok_status();
}

Status HttpClient::cancel(const std::string& window, std::uint64_t rid) {
  auto found = owned(window, rid);
  if (!found) return Err(found.error());
  Pending& p = **found;
  p.cancelled = true;
  if (p.reply && !p.finished) {
    p.reply->abort();  // finishes the reply, which closes the request
  } else {
    close(rid);
  }
  return ok_status();
}

// A manager reads all its connections on one thread, and queues requests
// beyond six per origin: a download would hold back the pieces of a stream
// beside it, and a seventh open stream would wait for one to end. So each
// request has a manager to itself, taken from those that are free, which
// keeps their connections for the next request.
QNetworkAccessManager* HttpClient::acquire_manager() {
  for (Manager& m : managers_) {
    if (m.nam && !m.busy) {
      m.busy = true;
      return m.nam;
    }
  }
  auto* nam = new QNetworkAccessManager(QCoreApplication::instance());
  managers_.push_back(Manager{nam, true});
  return nam;
}

void HttpClient::release_manager(QNetworkAccessManager* nam) {
  for (Manager& m : managers_) {
    if (m.nam == nam) m.busy = false;
  }
}

bool HttpClient::hop_allowed(Pending& p, const QUrl& target) {
  auto s = check_http_address(scope_, target);
  if (!s) p.refusal = "redirect refused: " + s.error();
  return s.ok();
}

void HttpClient::on_redirected(std::uint64_t rid, const QUrl& url) {
  auto it = pending_.find(rid);
  if (it == pending_.end() || !it->second.reply) return;
  Pending& p = it->second;
  if (!hop_allowed(p, p.reply->url().resolved(url))) {
    p.reply->abort();
    return;
  }
  emit p.reply->redirectAllowed();
}

void HttpClient::send_head(Pending& p, std::uint64_t rid) {
  if (p.head_sent || !p.page) return;
  p.head_sent = true;
  const QNetworkReply& r = *p.reply;
  QJsonArray headers;
  for (const auto& [name, value] : r.rawHeaderPairs()) {
    headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
  }
  QJsonObject head = event(rid, "head");
  head["status"] = status_of(r);
  head["status_text"] = r.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  head["url"] = r.url().toString(QUrl::FullyEncoded);
  head["headers"] = headers;
  emit_to(p, head);
}

void HttpClient::send_chunk(Pending& p, std::uint64_t rid, QByteArray bytes, bool last) {
  p.received += bytes.size();
  if (!p.partial.isEmpty()) bytes.prepend(std::exchange(p.partial, {}));
  // Text goes as text, which the page turns back into the same bytes without
  // decoding Base64; a character split between reads waits for its end.
  const qsizetype complete = last ? bytes.size() : complete_utf8_length(bytes);
  QJsonObject chunk = event(rid, "chunk");
  if (text::is_valid_utf8(std::string_view(bytes.constData(), static_cast<std::size_t>(complete)))) {
    p.partial = bytes.mid(complete);
    bytes.truncate(complete);
    if (bytes.isEmpty()) return;
    chunk["text"] = QString::fromUtf8(bytes);
  } else {
    chunk["data"] = QString::fromStdString(to_base64(std::string_view(bytes.constData(), bytes.size())));
  }
  p.unacknowledged += bytes.size();
  emit_to(p, chunk);
}

void HttpClient::on_head(std::uint64_t rid) {
  auto it = pending_.find(rid);
  if (it == pending_.end() || it->second.cancelled || !it->second.reply) return;
  if (is_hop(*it->second.reply) || !it->second.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
    return;
  }
  send_head(it->second, rid);
}

void HttpClient::queue_flush(std::uint64_t rid, Pace pace) {
  auto it = pending_.find(rid);
  if (it == pending_.end() || !it->second.reply) return;
  Pending& p = it->second;
  p.flush_wanted = true;
  // Reads of any of the page's requests that arrive before the flush runs go out with it.
  PageClock& clock = clocks_[p.window];
  const auto now = std::chrono::steady_clock::now();
  // A full chunk waiting is a download, not a stream of small pieces: only the window holds it.
  const bool small = p.reply->bytesAvailable() < kMaxChunk;
  const auto due = pace == Pace::kPaced && small ? std::max(now, clock.flushed_at + kReadPace) : now;
  if (clock.queued && clock.due <= due) return;
  clock.queued = true;
  clock.due = due;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
  QTimer::singleShot(wait, &timers_, [this, window = p.window, due] { flush_page(window, due); });
}

void HttpClient::flush_page(const std::string& window, std::chrono::steady_clock::time_point due) {
  auto clock = clocks_.find(window);
  // A sooner flush took this one's place.
  if (clock == clocks_.end() || !clock->second.queued || clock->second.due != due) return;
  clock->second.queued = false;
  clock->second.flushed_at = std::chrono::steady_clock::now();
  std::vector<std::uint64_t> wanted;
  for (const auto& [rid, p] : pending_) {
    if (p.window == window && p.flush_wanted) wanted.push_back(rid);
  }
  std::vector<Batch> batch;
  batch_ = &batch;
  for (std::uint64_t rid : wanted) flush(rid);
  batch_ = nullptr;
  for (const Batch& b : batch) {
    if (!b.page) continue;
    if (b.events.size() == 1) {
      b.page->emit_event_value(kHttpStreamEvent, b.events.first().toObject());
    } else {
      b.page->emit_event_values(kHttpStreamEvent, b.events);
    }
  }
}

void HttpClient::flush(std::uint64_t rid) {
  auto it = pending_.find(rid);
  if (it == pending_.end()) return;
  Pending& p = it->second;
  p.flush_wanted = false;
  if (p.cancelled || !p.reply || !p.page) return;
  if (is_hop(*p.reply)) {
    p.reply->readAll();
    return;
  }
  send_head(p, rid);
  while (p.unacknowledged < kBodyWindow && p.reply->bytesAvailable() > 0) {
    send_chunk(p, rid, p.reply->read(std::min<qint64>(kMaxChunk, kBodyWindow - p.unacknowledged)), false);
  }
  if (p.finished && p.reply->bytesAvailable() == 0) {
    if (!p.partial.isEmpty()) send_chunk(p, rid, {}, true);
    emit_to(p, event(rid, "end"));
    close(rid);
  }
}

// Inside a page flush an event joins its page's message; otherwise it goes at once.
void HttpClient::emit_to(Pending& p, const QJsonObject& e) {
  if (!p.page) return;
  if (!batch_) return p.page->emit_event_value(kHttpStreamEvent, e);
  auto b = std::find_if(batch_->begin(), batch_->end(), [&](const Batch& x) { return x.page == p.page; });
  if (b == batch_->end()) b = batch_->insert(batch_->end(), Batch{p.page, {}});
  b->events.append(e);
}

void HttpClient::on_finished(std::uint64_t rid) {
  auto it = pending_.find(rid);
  if (it == pending_.end()) return;
  Pending& p = it->second;
  p.finished = true;
  release_manager(p.manager);
  if (p.cancelled || !p.page) return close(rid);
  const QNetworkReply& reply = *p.reply;
  const QNetworkReply::NetworkError error = reply.error();
  const bool has_status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  // Qt does not take a body it cannot rewind along a redirect: it ends with the hop.
  if (error == QNetworkReply::ContentReSendError && is_hop(reply) && !is_idempotent(p.method)) {
    const QUrl target = reply.url().resolved(QUrl::fromEncoded(reply.rawHeader("Location")));
    if (hop_allowed(p, target)) return follow(p, rid, target);
  }
  const bool cut = error == QNetworkReply::NoError && has_status && !is_hop(reply) && cut_short(reply, p.method, p.received);
  if (!p.refusal.empty() || cut || (error != QNetworkReply::NoError && !(has_status && is_status_error(error)))) {
    // Bytes read in the same turn as the failure still belong to the page: a
    // stream cut off mid-way keeps what arrived before the cut.
    if (p.refusal.empty() && has_status && !is_hop(reply)) {
      send_head(p, rid);
      while (p.reply->bytesAvailable() > 0) send_chunk(p, rid, p.reply->read(kMaxChunk), false);
    }
    QJsonObject failure = event(rid, "error");
    failure["message"] = !p.refusal.empty() ? QString::fromStdString(p.refusal)
                         : cut            ? QStringLiteral("Connection closed")
                                          : reply.errorString();
    emit_to(p, failure);
    return close(rid);
  }
  flush(rid);
}

// The reply's bytes that the page has not taken go with it.
void HttpClient::close(std::uint64_t rid) {
  auto node = pending_.extract(rid);
  if (node.empty()) return;
  Pending& p = node.mapped();
  if (p.reply) p.reply->deleteLater();
  const bool window_done =
      std::none_of(pending_.begin(), pending_.end(), [&](const auto& e) { return e.second.window == p.window; });
  if (window_done) clocks_.erase(p.window);
}

}  // namespace lq
