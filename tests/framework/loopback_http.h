// A loopback HTTP/1.1 server for tests: it records each connection and
// request and hands the request with its socket to the test, which writes the
// answer byte for byte (split, late, or never), as a real server might.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qt_loop.h"

namespace lq::testing {

class LoopbackHttp {
 public:
  struct Request {
    std::string method, path;
    std::map<std::string, std::vector<std::string>> headers;  // names in lower case
    std::string body;
  };
  using Handler = std::function<void(const Request&, QTcpSocket&)>;

  explicit LoopbackHttp(Handler handler) : handler_((qt_app(), std::move(handler))) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) accept(socket);
    });
  }

  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  int connections() const { return connections_; }
  int open_connections() const { return open_; }
  const std::vector<Request>& requests() const { return requests_; }

 private:
  void accept(QTcpSocket* socket) {
    ++connections_;
    ++open_;
    auto buffer = std::make_shared<std::string>();
    auto handled = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
      --open_;
      socket->deleteLater();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, handled] {
      *buffer += socket->readAll().toStdString();
      if (*handled) return;
      const auto end = buffer->find("\r\n\r\n");
      if (end == std::string::npos) return;
      Request r = parse_head(buffer->substr(0, end));
      const auto length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"][0]) : 0;
      if (buffer->size() < end + 4 + length) return;
      r.body = buffer->substr(end + 4, length);
      *handled = true;
      requests_.push_back(r);
      handler_(requests_.back(), *socket);
    });
  }

  static Request parse_head(const std::string& head) {
    Request r;
    std::size_t pos = head.find("\r\n");
    const std::string line = head.substr(0, pos);
    r.method = line.substr(0, line.find(' '));
    r.path = line.substr(r.method.size() + 1, line.rfind(' ') - r.method.size() - 1);
    while (pos != std::string::npos && pos < head.size()) {
      const std::size_t next = head.find("\r\n", pos + 2);
      const std::string h = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      const auto colon = h.find(':');
      if (colon != std::string::npos) {
        std::string name = h.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto value = h.find_first_not_of(' ', colon + 1);
        r.headers[name].push_back(value == std::string::npos ? "" : h.substr(value));
      }
      pos = next;
    }
    return r;
  }

  Handler handler_;
  QTcpServer server_;
  int connections_ = 0;
  int open_ = 0;
  std::vector<Request> requests_;
};

}  // namespace lq::testing
