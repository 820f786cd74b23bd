// The HTTP facility against real loopback servers: what a page hears, in
// order, and what the servers see.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>

#include "framework/event_hub.h"
#include "framework/http_client.h"
#include "loopback_http.h"
#include "qt_loop.h"

namespace lq {
namespace {

using testing::LoopbackHttp;
using testing::run_until;

// A page in the window "main": it hears the facility's events.
struct Page {
  Bridge bridge{"main", "nonce", [] { return QUrl(); }, [](BridgeCall, BridgeAnswer) {}};
  std::vector<QJsonObject> events;
  int messages = 0;  // one event or several to a message

  Page() {
    testing::qt_app();
    EventHub::instance().add(&bridge);
    bridge.listen(kHttpStreamEvent);
    QObject::connect(&bridge, &Bridge::event_value, [this](const QString&, const QJsonObject& e) {
      ++messages;
      events.push_back(e);
    });
    QObject::connect(&bridge, &Bridge::event_values, [this](const QString&, const QJsonArray& list) {
      ++messages;
      for (const auto& e : list) events.push_back(e.toObject());
    });
  }
  std::vector<QString> kinds() const {
    std::vector<QString> out;
    for (const auto& e : events) out.push_back(e["kind"].toString());
    return out;
  }
  bool heard(const QString& kind) const {
    return std::any_of(events.begin(), events.end(), [&](const QJsonObject& e) { return e["kind"] == kind; });
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.contains("text")) out.push_back(e["text"].toString().toStdString());
    }
    return out;
  }
  std::int64_t body_bytes() const {
    std::int64_t n = 0;
    for (const auto& e : events) {
      if (e.contains("text")) n += e["text"].toString().toUtf8().size();
      if (e.contains("data")) n += QByteArray::fromBase64(e["data"].toString().toLatin1()).size();
    }
    return n;
  }
};

HttpClient client_for(const std::vector<const LoopbackHttp*>& allowed) {
  HttpScope scope;
  for (const auto* s : allowed) scope.origins.push_back(s->origin().toStdString());
  return HttpClient(scope);
}

std::uint64_t start(HttpClient& client, const std::string& url, const json& headers = json::array()) {
  auto rid = client.prepare("main", "GET", url, headers, std::nullopt);
  EXPECT_TRUE(rid.ok()) << rid.error();
  auto sent = client.send("main", *rid);
  EXPECT_TRUE(sent.ok()) << sent.error();
  return *rid;
}

const char* kStreamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

// A page's request for /stream, answered with a stream's head; `peer` writes the rest.
struct OpenStream {
  QTcpSocket* peer = nullptr;
  LoopbackHttp server{[this](const LoopbackHttp::Request&, QTcpSocket& s) {
    peer = &s;
    s.write(kStreamHead);
  }};
  Page page;
  HttpClient client = client_for({&server});
  OpenStream() { start(client, server.origin().toStdString() + "/stream"); }
};

TEST(HttpClient, SendsTheHeadThenEachPieceAsItArrivesThenTheEnd) {
  OpenStream stream;
  auto& [peer, server, page, client] = stream;
  ASSERT_TRUE(run_until([&] { return page.heard("head"); }));
  // Each piece is written only once the one before it reached the page, so
  // nothing can be held back until the end. The é is split between writes.
  for (const char* piece : {"data: a\n\n", "caf\xC3", "\xA9!", "data: b\n\n"}) {
    const auto before = page.texts().size();
    peer->write(piece);
    ASSERT_TRUE(run_until([&] { return page.texts().size() > before; })) << piece;
  }
  peer->disconnectFromHost();
  ASSERT_TRUE(run_until([&] { return page.heard("end"); }));

  EXPECT_EQ(page.texts(), (std::vector<std::string>{"data: a\n\n", "caf", "\xC3\xA9!", "data: b\n\n"}));
  EXPECT_EQ(page.kinds().front(), "head");
  EXPECT_EQ(page.kinds().back(), "end");
  const QJsonObject& head = page.events.front();
  EXPECT_EQ(head["status"].toInt(), 200);
  EXPECT_EQ(head["url"].toString(), server.origin() + "/stream");
  EXPECT_TRUE(head["headers"].toArray().contains(QJsonArray{"Content-Type", "text/event-stream"}));
}

TEST(HttpClient, AStreamReadInManySmallPiecesReachesThePageAtMostOncePerPace) {
  OpenStream stream;
  auto& [peer, server, page, client] = stream;
  ASSERT_TRUE(run_until([&] { return page.heard("head"); }));
  // Token by token, each piece on the wire before the next is written.
  const auto began = std::chrono::steady_clock::now();
  std::string sent;
  for (int i = 0; i < 60; ++i) {
    const std::string piece = "data: " + std::to_string(i) + "\n\n";
    peer->write(piece.c_str());
    sent += piece;
    ASSERT_TRUE(run_until([&] { return peer->bytesToWrite() == 0; }));
  }
  const auto joined = [&] {
    std::string all;
    for (const auto& t : page.texts()) all += t;
    return all;
  };
  ASSERT_TRUE(run_until([&] { return joined() == sent; }));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  // The first piece goes at once, then at most one event per 25 ms.
  EXPECT_LE(static_cast<long long>(page.texts().size()), 2 + elapsed / 25) << "over " << elapsed << " ms";
}

TEST(HttpClient, APagesStreamsShareOnePaceAndReachItTogether) {
  // Two replies streaming side by side, token by token, in turns.
  std::vector<QTcpSocket*> peers;
  LoopbackHttp server([&](const LoopbackHttp::Request&, QTcpSocket& s) {
    peers.push_back(&s);
    s.write(kStreamHead);
  });
  Page page;
  HttpClient client = client_for({&server});
  for (int i = 0; i < 2; ++i) start(client, server.origin().toStdString() + "/stream");
  ASSERT_TRUE(run_until([&] {
    const auto kinds = page.kinds();
    return std::count(kinds.begin(), kinds.end(), "head") == 2;
  }));
  const int before = page.messages;
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::string> sent(2);
  for (int i = 0; i < 200; ++i) {
    const std::string piece = "data: " + std::to_string(i) + "\n\n";
    peers[i % 2]->write(piece.c_str());
    sent[i % 2] += piece;
    ASSERT_TRUE(run_until([&] { return peers[i % 2]->bytesToWrite() == 0; }));
  }
  // Each stream's bytes, in order, whichever stream is whose.
  const auto received = [&] {
    std::map<qint64, std::string> by_rid;
    for (const auto& e : page.events) {
      if (e.contains("text")) by_rid[e["rid"].toInteger()] += e["text"].toString().toStdString();
    }
    std::vector<std::string> got;
    for (const auto& [rid, text] : by_rid) got.push_back(text);
    std::sort(got.begin(), got.end());
    return got;
  };
  std::sort(sent.begin(), sent.end());
  ASSERT_TRUE(run_until([&] { return received() == sent; }));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  // Both streams together: the first piece at once, then at most one message per 25 ms.
  EXPECT_LE(static_cast<long long>(page.messages - before), 2 + elapsed / 25) << "over " << elapsed << " ms";
}

TEST(HttpClient, CarriesBytesThatAreNotTextAsBase64AndErrorStatusesAsResponses) {
  LoopbackHttp server([](const LoopbackHttp::Request& r, QTcpSocket& s) {
    if (r.path == "/binary") {
      s.write("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\n");
      s.write(QByteArray("\xFF\x00\x01", 3));
    } else {
      s.write("HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 13\r\n"
              "Connection: close\r\n\r\n{\"error\":\"k\"}");
    }
    s.disconnectFromHost();
  });
  Page page;
  HttpClient client = client_for({&server});
  start(client, server.origin().toStdString() + "/binary");
  ASSERT_TRUE(run_until([&] { return page.heard("end"); }));
  EXPECT_EQ(page.kinds(), (std::vector<QString>{"head", "chunk", "end"}));
  EXPECT_EQ(page.events[1]["data"].toString(), "/wAB");

  page.events.clear();
  start(client, server.origin().toStdString() + "/401");
  ASSERT_TRUE(run_until([&] { return page.heard("end") || page.heard("error"); }));
  EXPECT_EQ(page.kinds(), (std::vector<QString>{"head", "chunk", "end"}));
  EXPECT_EQ(page.events[0]["status"].toInt(), 401);
  EXPECT_EQ(page.texts(), std::vector<std::string>{"{\"error\":\"k\"}"});
}

TEST(HttpClient, AStreamCutOffKeepsWhatArrivedWithTheCut) {
  // The last bytes and the drop reach the client together.
  LoopbackHttp server([](const LoopbackHttp::Request&, QTcpSocket& s) {
    s.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 1000\r\n"
            "Connection: close\r\n\r\ndata: a\n\n");
    s.flush();
    s.abort();
  });
  Page page;
  HttpClient client = client_for({&server});
  start(client, server.origin().toStdString() + "/cut");
  ASSERT_TRUE(run_until([&] { return page.heard("error") || page.heard("end"); }));
  EXPECT_EQ(page.kinds().back(), "error");
  EXPECT_EQ(page.texts(), std::vector<std::string>{"data: a\n\n"});
}

TEST(HttpClient, SendsARequestOnceWhenTheConnectionClosesBeforeAnAnswer) {
  // A resent POST could be billed twice; the page hears the failure instead.
  LoopbackHttp server([](const LoopbackHttp::Request&, QTcpSocket& s) { s.disconnectFromHost(); });
  Page page;
  HttpClient client = client_for({&server});
  for (const char* method : {"POST", "PATCH"}) {
    page.events.clear();
    const std::size_t before = server.requests().size();
    auto rid = client.prepare("main", method, server.origin().toStdString() + "/drop", json::array(),
                              std::string("eyJtIjoxfQ=="));
    ASSERT_TRUE(rid.ok()) << rid.error();
    ASSERT_TRUE(client.send("main", *rid).ok());
    ASSERT_TRUE(run_until([&] { return page.heard("error") || page.heard("end"); })) << method;
    EXPECT_EQ(page.kinds(), std::vector<QString>{"error"}) << method;
    EXPECT_EQ(server.requests().size() - before, 1u) << method;
  }
}

TEST(HttpClient, APostFollowsARedirectAsFetchDoes) {
  LoopbackHttp elsewhere([](const LoopbackHttp::Request&, QTcpSocket& s) { s.disconnectFromHost(); });
  LoopbackHttp server([&](const LoopbackHttp::Request& r, QTcpSocket& s) {
    if (r.path.rfind("/hop/", 0) == 0) {
      const std::string status = r.path.substr(5);
      const std::string to = status == "out" ? elsewhere.origin().toStdString() + "/x" : "/end";
      s.write(("HTTP/1.1 " + (status == "out" ? std::string("307") : status) + " Moved\r\nLocation: " + to +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n").c_str());
    } else {
      const std::string echo = r.method + " " + r.body;
      s.write(("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(echo.size()) + "\r\nConnection: close\r\n\r\n" +
               echo).c_str());
    }
    s.disconnectFromHost();
  });
  Page page;
  HttpClient client = client_for({&server});
  struct Case {
    const char* hop;
    const char* reached;  // what the target saw: method and body
  };
  for (const Case& c : {Case{"307", "POST {\"m\":1}"}, Case{"308", "POST {\"m\":1}"}, Case{"303", "GET "},
                        Case{"302", "GET "}}) {
    page.events.clear();
    auto rid = client.prepare("main", "POST", server.origin().toStdString() + "/hop/" + c.hop, json::array(),
                              std::string("eyJtIjoxfQ=="));
    ASSERT_TRUE(client.send("main", *rid).ok());
    ASSERT_TRUE(run_until([&] { return page.heard("error") || page.heard("end"); })) << c.hop;
    EXPECT_EQ(page.texts(), std::vector<std::string>{c.reached}) << c.hop;
    EXPECT_EQ(page.events[0]["url"].toString(), server.origin() + "/end") << c.hop;
  }

  page.events.clear();
  auto rid = client.prepare("main", "POST", server.origin().toStdString() + "/hop/out", json::array(), std::nullopt);
  ASSERT_TRUE(client.send("main", *rid).ok());
  ASSERT_TRUE(run_until([&] { return page.heard("error") || page.heard("end"); }));
  EXPECT_EQ(page.kinds(), std::vector<QString>{"error"});
  EXPECT_EQ(page.events[0]["message"].toString(),
            "redirect refused: url not allowed by the HTTP scope: " + elsewhere.origin() + "/x");
  EXPECT_EQ(elsewhere.connections(), 0);
}

TEST(HttpClient, ChecksEveryRedirectHopAgainstTheScope) {
  LoopbackHttp elsewhere([](const LoopbackHttp::Request&, QTcpSocket& s) { s.write(kStreamHead); });
  LoopbackHttp server([&](const LoopbackHttp::Request& r, QTcpSocket& s) {
    if (r.path == "/ok") {
      s.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    } else {
      const QString to = r.path == "/out" ? elsewhere.origin() + "/secret" : "/ok";
      s.write(("HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n").toLatin1());
    }
    s.disconnectFromHost();
  });
  Page page;
  HttpClient client = client_for({&server});

  start(client, server.origin().toStdString() + "/out");
  ASSERT_TRUE(run_until([&] { return page.heard("error") || page.heard("end"); }));
  EXPECT_EQ(page.kinds(), std::vector<QString>{"error"});
  EXPECT_EQ(page.events[0]["message"].toString(),
            "redirect refused: url not allowed by the HTTP scope: " + elsewhere.origin() + "/secret");
  EXPECT_EQ(elsewhere.connections(), 0);

  page.events.clear();
  start(client, server.origin().toStdString() + "/in");
  ASSERT_TRUE(run_until([&] { return page.heard("error") || page.heard("end"); }));
  EXPECT_EQ(page.kinds(), (std::vector<QString>{"head", "chunk", "end"}));
  EXPECT_EQ(page.events[0]["url"].toString(), server.origin() + "/ok");
  EXPECT_EQ(page.events[0]["status"].toInt(), 200);
}

TEST(HttpClient, CancelClosesTheConnectionAndEndsTheEvents) {
  LoopbackHttp server([](const LoopbackHttp::Request&, QTcpSocket& s) {
    s.write(kStreamHead);
    s.write("data: first\n\n");
  });
  Page page;
  HttpClient client = client_for({&server});
  const auto rid = start(client, server.origin().toStdString() + "/stream");
  ASSERT_TRUE(run_until([&] { return !page.texts().empty(); }));
  ASSERT_TRUE(client.cancel("main", rid).ok());
  ASSERT_TRUE(run_until([&] { return server.open_connections() == 0; }));
  EXPECT_EQ(page.kinds(), (std::vector<QString>{"head", "chunk"}));
  EXPECT_EQ(client.cancel("main", rid).error(), "unknown request " + std::to_string(rid));

  // A request prepared but never sent is dropped the same way.
  auto unsent = client.prepare("main", "GET", server.origin().toStdString(), json::array(), std::nullopt);
  ASSERT_TRUE(client.cancel("main", *unsent).ok());
  EXPECT_FALSE(client.send("main", *unsent).ok());
}

TEST(HttpClient, ARequestBelongsToTheWindowThatMadeIt) {
  LoopbackHttp server([](const LoopbackHttp::Request&, QTcpSocket& s) { s.write(kStreamHead); });
  Page page;
  HttpClient client = client_for({&server});
  auto rid = client.prepare("main", "GET", server.origin().toStdString(), json::array(), std::nullopt);
  EXPECT_EQ(client.send("sidekick", *rid).error(), "unknown request " + std::to_string(*rid));
  EXPECT_EQ(client.cancel("sidekick", *rid).error(), "unknown request " + std::to_string(*rid));
  EXPECT_TRUE(client.send("main", *rid).ok());
}

TEST(HttpClient, SendsThePagesHeadersAndRefusesThoseABrowserForbids) {
  LoopbackHttp server([](const LoopbackHttp::Request&, QTcpSocket& s) {
    s.write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    s.disconnectFromHost();
  });
  Page page;
  HttpClient client = client_for({&server});
  start(client, server.origin().toStdString() + "/h",
        json::parse(R"([["Authorization", "Bearer k"], ["X-Title", "a"], ["x-title", "b"],
                        ["X-HTTP-Method-Override", "PATCH"]])"));
  ASSERT_TRUE(run_until([&] { return page.heard("end"); }));
  const auto& seen = server.requests().at(0).headers;
  EXPECT_EQ(seen.at("authorization"), std::vector<std::string>{"Bearer k"});
  EXPECT_EQ(seen.at("x-title"), std::vector<std::string>{"a, b"});
  EXPECT_EQ(seen.at("x-http-method-override"), std::vector<std::string>{"PATCH"});
  EXPECT_EQ(seen.at("host"), std::vector<std::string>{server.origin().mid(7).toStdString()});
  EXPECT_EQ(seen.count("cookie"), 0u);

  struct Case {
    const char* headers;  // as the page sends them
    const char* error;
  };
  for (const Case& c : {
           Case{R"([["Host", "evil.example"]])", "the header Host may not be set by a page"},
           Case{R"([["content-length", "0"]])", "the header content-length may not be set by a page"},
           Case{R"([["Transfer-Encoding", "chunked"]])", "the header Transfer-Encoding may not be set by a page"},
           Case{R"([["Connection", "keep-alive"]])", "the header Connection may not be set by a page"},
           Case{R"([["Cookie", "a=b"]])", "the header Cookie may not be set by a page"},
           Case{R"([["Proxy-Authorization", "x"]])", "the header Proxy-Authorization may not be set by a page"},
           Case{R"([["Sec-Fetch-Site", "none"]])", "the header Sec-Fetch-Site may not be set by a page"},
           Case{R"([["X-HTTP-Method-Override", "get, Trace"]])", "the header X-HTTP-Method-Override may not be set by a page"},
           Case{R"([["X-Title", "a\r\nHost: evil"]])", "the value of the header X-Title holds a line break"},
           Case{R"([["Bad Name", "x"]])", "invalid header name \"Bad Name\""},
           Case{R"([["X-Title"]])", "headers must be a list of [name, value] texts"},
       }) {
    auto refused = client.prepare("main", "GET", server.origin().toStdString(), json::parse(c.headers), std::nullopt);
    ASSERT_FALSE(refused.ok()) << c.headers;
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_EQ(client.prepare("main", "TRACE", server.origin().toStdString(), json::array(), std::nullopt).error(),
            "the method TRACE may not be used");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, SendsNoMoreThanTheWindowAheadOfThePage) {
  const QByteArray body(32 << 20, 'x');
  QTcpSocket* peer = nullptr;
  LoopbackHttp server([&](const LoopbackHttp::Request&, QTcpSocket& s) {
    peer = &s;
    s.write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
    s.write(body);
  });
  Page page;
  HttpClient client = client_for({&server});
  const auto rid = start(client, server.origin().toStdString() + "/big");
  // The page takes nothing: the window fills, and the server is made to wait.
  ASSERT_TRUE(run_until([&] { return page.body_bytes() >= kBodyWindow && peer && peer->bytesToWrite() > 0; }));
  EXPECT_EQ(page.body_bytes(), kBodyWindow);

  std::int64_t taken = 0;
  ASSERT_TRUE(run_until([&] {
    const std::int64_t now = page.body_bytes();
    if (now > taken) client.acknowledge("main", rid, static_cast<std::uint64_t>(now - taken));
    taken = now;
    return page.heard("end");
  }));
  EXPECT_EQ(page.body_bytes(), body.size());
}

TEST(HttpClient, ManyStreamsToOneOriginAllAnswerAtOnce) {
  // Chats streaming side by side: none waits for another to end.
  int asked = 0;
  LoopbackHttp server([&](const LoopbackHttp::Request&, QTcpSocket& s) {
    ++asked;
    s.write(kStreamHead);
  });
  Page page;
  HttpClient client = client_for({&server});
  for (int i = 0; i < 8; ++i) start(client, server.origin().toStdString() + "/stream");
  ASSERT_TRUE(run_until([&] { return asked == 8; }));
  ASSERT_TRUE(run_until([&] {
    const auto kinds = page.kinds();
    return std::count(kinds.begin(), kinds.end(), "head") == 8;
  }));
}

TEST(HttpClient, ADownloadPutsAtMostHalfAMebibyteInFrontOfAnotherStreamsPiece) {
  // A page's events reach it in one queue: whatever a download has sent
  // ahead is read before the next piece of a reply streaming beside it.
  const QByteArray body(32 << 20, 'x');
  QTcpSocket* reply = nullptr;
  LoopbackHttp server([&](const LoopbackHttp::Request& r, QTcpSocket& s) {
    if (r.path == "/big") {
      s.write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
      s.write(body);
    } else {
      reply = &s;
      s.write(kStreamHead);
    }
  });
  Page page;
  HttpClient client = client_for({&server});
  const auto big = start(client, server.origin().toStdString() + "/big");
  const auto stream = start(client, server.origin().toStdString() + "/stream");
  const auto of = [](std::uint64_t rid) {
    return [rid](const QJsonObject& e) { return e["rid"].toInteger() == static_cast<qint64>(rid); };
  };
  // The page is busy and takes nothing: the download sends all it may.
  ASSERT_TRUE(run_until([&] {
    return page.body_bytes() >= kBodyWindow && std::any_of(page.events.begin(), page.events.end(), of(stream));
  }));
  reply->write("data: token\n\n");
  ASSERT_TRUE(run_until([&] {
    return std::any_of(page.events.begin(), page.events.end(), [&](const QJsonObject& e) { return of(stream)(e) && e.contains("text"); });
  }));
  std::int64_t ahead = 0;
  for (const auto& e : page.events) {
    if (of(stream)(e) && e.contains("text")) break;
    if (of(big)(e) && e.contains("text")) ahead += e["text"].toString().toUtf8().size();
  }
  EXPECT_GT(ahead, 0);
  EXPECT_LE(ahead, 512 << 10);
}

}  // namespace
}  // namespace lq
