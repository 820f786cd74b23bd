// The bridge's own checks and its answers: who is heard, and that each call
// is settled once, on the bridge's thread, or not at all once it is gone.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "framework/bridge.h"
#include "qt_loop.h"

namespace lq {
namespace {

using testing::run_until;

struct Settled {
  QString id;
  bool ok;
  QString payload;
};

// Runs every event queued so far.
void drain() {
  bool reached = false;
  QMetaObject::invokeMethod(&testing::qt_app(), [&] { reached = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(run_until([&] { return reached; }));
}

TEST(Bridge, HearsOnlyItsOwnDocumentWithItsNonce) {
  testing::qt_app();
  struct Case {
    const char* address;
    const char* nonce;
    bool heard;
  };
  for (const Case& c : {
           Case{"lq://app/index.html", "n0nce", true},
           Case{"lq://app/sidekick.html?shot=1", "n0nce", true},
           Case{"lq://app/index.html", "guess", false},
           Case{"lq://app/index.html", "", false},
           Case{"http://127.0.0.1:4010/index.html", "n0nce", false},
           Case{"https://app/index.html", "n0nce", false},
           Case{"lq://other/index.html", "n0nce", false},
           Case{"lq://app:8080/index.html", "n0nce", false},
           Case{"", "n0nce", false},  // the page is gone
       }) {
    std::vector<std::string> calls;
    Bridge bridge("main", "n0nce", [&] { return QUrl(c.address); },
                  [&](BridgeCall call, BridgeAnswer) { calls.push_back(call.window + " " + call.name); });
    bridge.invoke(QString::fromUtf8(c.nonce), "1", "data_dir", "{}", false);
    EXPECT_EQ(calls.size(), c.heard ? 1u : 0u) << c.address << " with " << c.nonce;
    if (c.heard) EXPECT_EQ(calls[0], "main data_dir");
  }
}

TEST(Bridge, ReadsArgumentsAsJsonAndMarksRawBytes) {
  testing::qt_app();
  std::vector<BridgeCall> calls;
  Bridge bridge("sidekick", "n", [] { return QUrl("lq://app/sidekick.html"); },
                [&](BridgeCall call, BridgeAnswer) { calls.push_back(std::move(call)); });
  bridge.invoke("n", "1", "capture_screen", R"({"index": 2})", false);
  bridge.invoke("n", "2", "capture_screen", "not json", false);
  bridge.invoke("n", "3", "capture_screen", "", true);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, json::parse(R"({"index": 2})"));
  EXPECT_EQ(calls[1].args, json::object());
  EXPECT_TRUE(calls[2].bytes_payload);
  EXPECT_FALSE(calls[0].bytes_payload);
}

TEST(Bridge, SettlesEachCallExactlyOnceOnItsOwnThread) {
  testing::qt_app();
  std::vector<BridgeAnswer> answers;
  Bridge bridge("main", "n", [] { return QUrl("lq://app/index.html"); },
                [&](BridgeCall, BridgeAnswer answer) { answers.push_back(std::move(answer)); });
  std::vector<Settled> settled;
  std::vector<bool> on_own_thread;
  QObject::connect(&bridge, &Bridge::settled, [&](const QString& id, bool ok, const QString& payload) {
    settled.push_back({id, ok, payload});
    on_own_thread.push_back(QThread::currentThread() == bridge.thread());
  });
  bridge.invoke("n", "a", "x", "{}", false);
  bridge.invoke("n", "b", "y", "{}", false);
  ASSERT_EQ(answers.size(), 2u);

  answers[0](json{{"k", 1}});
  answers[0](Err("late second answer"));
  // Several workers race to answer the same call.
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) workers.emplace_back([&, i] { answers[1](Err("failed " + std::to_string(i))); });
  for (auto& w : workers) w.join();
  drain();

  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[0].id, "a");
  EXPECT_TRUE(settled[0].ok);
  EXPECT_EQ(settled[0].payload, R"({"k":1})");
  EXPECT_EQ(settled[1].id, "b");
  EXPECT_FALSE(settled[1].ok);
  EXPECT_TRUE(settled[1].payload.startsWith("failed "));
  EXPECT_EQ(on_own_thread, (std::vector<bool>{true, true}));
}

TEST(Bridge, AnAnswerAfterItsWindowIsGoneIsDropped) {
  testing::qt_app();
  // Workers answer while the windows close on the main thread, in every order.
  for (int round = 0; round < 200; ++round) {
    std::vector<BridgeAnswer> answers;
    auto* bridge = new Bridge("main", "n", [] { return QUrl("lq://app/index.html"); },
                              [&](BridgeCall, BridgeAnswer answer) { answers.push_back(std::move(answer)); });
    int settled = 0;
    QObject::connect(bridge, &Bridge::settled, [&] { ++settled; });
    bridge->invoke("n", "1", "run_workspace_command", "{}", false);
    std::atomic_bool go = false;
    std::thread worker([&] {
      while (!go) {
      }
      answers[0](json("done"));
    });
    go = true;
    delete bridge;
    worker.join();
    drain();
    EXPECT_EQ(settled, 0);
  }
}

}  // namespace
}  // namespace lq
