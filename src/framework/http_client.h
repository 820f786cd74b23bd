// The pages' HTTP facility. A request is prepared (its address, method and
// headers checked), then sent; the calling page then receives, as events
// named kHttpStreamEvent, the response head, the body in chunks as it
// arrives, and the end or an error. A request may be cancelled at any time,
// which closes its connection. No cookies are sent or kept, nothing is cached,
// TLS errors are never ignored, and every redirect hop must be in scope.
//
// The body is paced by the page: at most kBodyWindow bytes are sent ahead of
// what the page has acknowledged, and the reply's own buffer is bounded, so a
// fast server waits in TCP rather than piling events up in front of the page.
// All of a page's events travel in one queue, so the window is also what a
// download can put in front of another stream's next piece: it is kept small.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/bridge.h"
#include "framework/http_scope.h"
#include "framework/json.h"
#include "framework/result.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace lq {

// Payloads: {rid, kind: "head", status, status_text, url, headers: [[name, value], …]},
// {rid, kind: "chunk", text} for body bytes that are UTF-8 text, {rid, kind: "chunk",
// data: Base64} for any other bytes, {rid, kind: "end"}, {rid, kind: "error", message}.
inline constexpr const char* kHttpStreamEvent = "http-stream";
inline constexpr std::int64_t kBodyWindow = 512 << 10;

class HttpClient {
 public:
  explicit HttpClient(HttpScope scope) : scope_(std::move(scope)) {}
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // headers: [[name, value], …]; body: Base64 or absent. Answers the request id.
  Result<std::uint64_t> prepare(const std::string& window, const std::string& method, const std::string& url,
                                const json& headers, const std::optional<std::string>& body);
  Status send(const std::string& window, std::uint64_t rid);
  // The page has taken `bytes` more of the body.
  Status acknowledge(const std::string& window, std::uint64_t rid, std::uint64_t bytes);
  Status cancel(const std::string& window, std::uint64_t rid);

 private:
  struct Pending {
    std::string window;
    QPointer<Bridge> page;
    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body;
    QPointer<QNetworkReply> reply;
    int redirects = 0;  // those followed with a new request
    QNetworkAccessManager* manager = nullptr;
    bool head_sent = false;
    bool cancelled = false;
    bool finished = false;      // the reply has all its bytes; some may wait for the page
    bool flush_wanted = false;  // has bytes or room for the page's next flush
    std::int64_t unacknowledged = 0;
    std::int64_t received = 0;  // body bytes read from the reply
    QByteArray partial;  // the start of a UTF-8 character whose end has not come
    std::string refusal;  // a redirect out of scope
  };
  struct Manager {
    QPointer<QNetworkAccessManager> nam;
    bool busy = false;  // serving a request
  };
  // A page's requests are flushed together, on one clock: what they read in
  // the meantime travels to the page as one message.
  struct PageClock {
    bool queued = false;
    std::chrono::steady_clock::time_point due;
    std::chrono::steady_clock::time_point flushed_at;
  };
  struct Batch {
    QPointer<Bridge> page;
    QJsonArray events;
  };

  Result<Pending*> owned(const std::string& window, std::uint64_t rid);
  QNetworkAccessManager* acquire_manager();
  void release_manager(QNetworkAccessManager* nam);
  void start(Pending& p, std::uint64_t rid);
  void follow(Pending& p, std::uint64_t rid, const QUrl& target);
  bool hop_allowed(Pending& p, const QUrl& target);
  void on_redirected(std::uint64_t rid, const QUrl& url);
  void on_head(std::uint64_t rid);
  void on_finished(std::uint64_t rid);
  // Paced: a read, sent no sooner than the pace allows after the last flush; now: room the page made.
  enum class Pace { kPaced, kNow };
  void queue_flush(std::uint64_t rid, Pace pace);
  void flush_page(const std::string& window, std::chrono::steady_clock::time_point due);
  void flush(std::uint64_t rid);
  void emit_to(Pending& p, const QJsonObject& event);
  void send_head(Pending& p, std::uint64_t rid);
  void send_chunk(Pending& p, std::uint64_t rid, QByteArray bytes, bool last);
  void close(std::uint64_t rid);

  HttpScope scope_;
  std::map<std::uint64_t, Pending> pending_;  // main thread only
  std::map<std::string, PageClock> clocks_;   // by window, while it has requests
  std::vector<Batch>* batch_ = nullptr;        // the events of the page flush under way
  QObject timers_;                             // the flushes' timers end with the facility
  std::vector<Manager> managers_;
  std::uint64_t next_rid_ = 1;
};

}  // namespace lq
