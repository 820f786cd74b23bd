// The pages' HTTP facility. A request is prepared (its address checked
// against the scope), then sent; the calling page then receives, as events
// named kHttpStreamEvent, the response head, each body chunk as soon as it
// arrives, and the end or an error. A request may be cancelled at any time,
// which closes its connection. No cookies are sent or kept, nothing is cached,
// TLS errors are never ignored, and every redirect hop must be in scope.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QPointer>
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
// {rid, kind: "chunk", data: Base64}, {rid, kind: "end"}, {rid, kind: "error", message}.
inline constexpr const char* kHttpStreamEvent = "http-stream";

class HttpClient {
 public:
  explicit HttpClient(HttpScope scope) : scope_(std::move(scope)) {}
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // headers: [[name, value], …]; body: Base64 or absent. Answers the request id.
  Result<std::uint64_t> prepare(const std::string& window, const std::string& method, const std::string& url,
                                const json& headers, const std::optional<std::string>& body);
  Status send(const std::string& window, std::uint64_t rid);
  Status cancel(const std::string& window, std::uint64_t rid);

 private:
  struct Pending {
    std::string window;
    QPointer<Bridge> page;
    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body;
    QString origin;
    QPointer<QNetworkReply> reply;
    QNetworkAccessManager* manager = nullptr;
    bool head_sent = false;
    bool cancelled = false;
    std::string refusal;  // a redirect out of scope
  };
  struct Manager {
    QPointer<QNetworkAccessManager> nam;
    std::map<QString, int> active;  // requests per origin
  };

  Result<Pending*> owned(const std::string& window, std::uint64_t rid);
  QNetworkAccessManager* acquire_manager(const QString& origin);
  void release_manager(QNetworkAccessManager* nam, const QString& origin);
  void on_redirected(std::uint64_t rid, const QUrl& url);
  void on_head(std::uint64_t rid);
  void on_data(std::uint64_t rid);
  void on_finished(std::uint64_t rid);
  void send_head(Pending& p, std::uint64_t rid);
  void send_chunk(Pending& p, std::uint64_t rid);

  HttpScope scope_;
  std::map<std::uint64_t, Pending> pending_;  // main thread only
  std::vector<Manager> managers_;
  std::uint64_t next_rid_ = 1;
};

}  // namespace lq
