#include "self_update/update_check.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QUrl>
#include <fstream>
#include <functional>

#include "framework/json.h"
#include "update_fixture.h"

namespace lq {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

constexpr const char* kOldExecutable = "#!/bin/sh\necho old\n";
constexpr const char* kQuestion =
    "Version 0.2.0 is available. Install it now? Lumaro Quarn will close and restart. Save any unfinished work first.";

class RecordingDialogs : public UpdateDialogs {
 public:
  explicit RecordingDialogs(bool confirm = true) : confirm_(confirm) {}
  void tell(const std::string& text) override { told.push_back(text); }
  bool ask(const std::string& text, const std::string& yes, const std::string& no) override {
    asked.push_back(text + " [" + yes + "|" + no + "]");
    return confirm_;
  }
  std::vector<std::string> told, asked;

 private:
  bool confirm_;
};

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensure_qt_app();
    root_ = test::scratch_folder("run");
    app_ = root_ / "app folder";
    hosted_ = root_ / "host";
    fs::create_directories(app_);
    fs::create_directories(hosted_);
    target_ = app_ / "lumaro-quarn";
    write_file(target_, kOldExecutable);
    fs::permissions(target_, fs::perms::owner_all);
    key_ = test::MinisignKey::make(root_ / "key");
    package_ = std::string("#!/bin/sh\necho new 0.2.0\n") + std::string(200000, 'x') + "\n";
    write_file(hosted_ / "LumaroQuarn-0.2.0", package_);
    host_ = std::make_unique<test::UpdateHost>(hosted_);
    ASSERT_FALSE(host_->url().empty());
  }

  UpdaterConfig config() const {
    UpdaterConfig c;
    c.endpoint = host_->url() + "/latest.json";
    c.public_key = key_.public_key;
    c.current_version = "0.1.918";
    c.target = target_.string();
    c.allow_loopback_http = true;  // as under the loopback update host override
    return c;
  }

  void publish(const std::string& version, const std::string& query, const std::string& signature,
               const std::string& file = "LumaroQuarn-0.2.0") {
    publish_at(version, host_->url() + "/" + file + query, signature);
  }

  void publish_at(const std::string& version, const std::string& url, const std::string& signature) {
    const json manifest = {{"version", version},
                           {"notes", nullptr},
                           {"platforms",
                            {{"windows-x86_64", {{"url", "http://127.0.0.1:1/nothing"}, {"signature", "AAAA"}}},
                             {"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    write_file(hosted_ / "latest.json", manifest.dump());
  }

  // Signed the way a release is: the comment names the file and the version.
  std::string signature(const std::string& version = "0.2.0") const {
    return key_.sign(hosted_ / "LumaroQuarn-0.2.0", false,
                     "timestamp:1765000000\tfile:LumaroQuarn-0.2.0\tversion:" + version);
  }

  void expect_untouched(const std::string& what) {
    EXPECT_EQ(read_file(target_), kOldExecutable) << what;
    EXPECT_EQ(std::distance(fs::directory_iterator(app_), fs::directory_iterator()), 1) << what << ": a file was left";
  }

  fs::path root_, app_, hosted_, target_;
  std::string package_;
  test::MinisignKey key_;
  std::unique_ptr<test::UpdateHost> host_;
};

TEST_F(UpdateCheck, InstallsAVerifiedReleaseAfterConsent) {
  publish("0.2.0", "", signature());
  RecordingDialogs dialogs;
  auto outcome = run_update_check(config(), dialogs);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, CheckOutcome::installed);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0], std::string(kQuestion) + " [Install update|Cancel]");
  EXPECT_TRUE(dialogs.told.empty());
  EXPECT_EQ(read_file(target_), package_);
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(std::distance(fs::directory_iterator(app_), fs::directory_iterator()), 1);
  EXPECT_NE(host_->log().find("GET /LumaroQuarn-0.2.0"), std::string::npos);
}

TEST_F(UpdateCheck, InstallsTheExecutableOutOfASignedArchive) {
  const fs::path staging = root_ / "staging";
  fs::create_directories(staging);
  write_file(staging / "lumaro-quarn", package_);
  test::run_ok("tar", {"-czf", QString::fromStdString((hosted_ / "LumaroQuarn-0.2.0.tar.gz").string()), "-C",
                       QString::fromStdString(staging.string()), "lumaro-quarn"});
  publish("0.2.0", "", key_.sign(hosted_ / "LumaroQuarn-0.2.0.tar.gz"), "LumaroQuarn-0.2.0.tar.gz");
  RecordingDialogs dialogs;
  auto outcome = run_update_check(config(), dialogs);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(read_file(target_), package_);
}

// The peak resident memory since the last reset_peak_rss, in bytes.
long peak_rss_since_reset() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  }
  return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST_F(UpdateCheck, AnArchiveIsUnpackedWithoutPassingThroughMemory) {
  const fs::path staging = root_ / "staging";
  fs::create_directories(staging);
  constexpr std::size_t kSize = 160ul * 1024 * 1024;
  {
    std::ofstream out(staging / "lumaro-quarn", std::ios::binary);
    out << "#!/bin/sh\necho new 0.2.0\n";
    const std::string chunk(1024 * 1024, 'x');
    for (std::size_t i = 0; i < kSize / chunk.size(); ++i) out << chunk;
  }
  const auto size = fs::file_size(staging / "lumaro-quarn");
  test::run_ok("tar", {"-czf", QString::fromStdString((hosted_ / "LumaroQuarn-0.2.0.tar.gz").string()), "-C",
                       QString::fromStdString(staging.string()), "lumaro-quarn"});
  fs::remove(staging / "lumaro-quarn");
  publish("0.2.0", "", key_.sign(hosted_ / "LumaroQuarn-0.2.0.tar.gz"), "LumaroQuarn-0.2.0.tar.gz");
  const long before = peak_rss_since_reset();
  reset_peak_rss();
  RecordingDialogs dialogs;
  auto outcome = run_update_check(config(), dialogs);
  ASSERT_TRUE(outcome) << outcome.error();
  const long grown = peak_rss_since_reset() - before;
  std::cout << "unpacking a 160 MiB executable grew the peak memory by " << (grown >> 20) << " MiB\n";
  EXPECT_LT(grown, 48l * 1024 * 1024);
  EXPECT_EQ(fs::file_size(target_), size);
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(UpdateCheck, ASlowButMovingDownloadIsNotCut) {
  // Writes 100 ms apart for 5 s in all, against a 2 s limit: only a limit on
  // silence lets it through.
  publish("0.2.0", "?trickle=100&for=5000", signature());
  UpdaterConfig cfg = config();
  cfg.request_timeout = std::chrono::milliseconds(2000);
  RecordingDialogs dialogs;
  auto outcome = run_update_check(cfg, dialogs);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, CheckOutcome::installed);
  EXPECT_EQ(read_file(target_), package_);
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(UpdateCheck, AnOversizedPackageIsRefusedEarlyAndMemoryStaysFlat) {
  constexpr long kOffered = 256l * 1024 * 1024;
  constexpr long kSlack = 48l * 1024 * 1024;  // socket buffers and the client's own
  for (const std::string query : {"?bytes=268435456", "?bytes=268435456&declare=1"}) {
    publish("0.2.0", query, signature());
    UpdaterConfig cfg = config();
    cfg.package_limit = 1024 * 1024;
    const long before = peak_rss_kib();
    RecordingDialogs dialogs;
    auto outcome = run_update_check(cfg, dialogs);
    ASSERT_FALSE(outcome) << query;
    EXPECT_EQ(outcome.error(), "the response is larger than 1048576 bytes") << query;
    EXPECT_LT((peak_rss_kib() - before) * 1024, kSlack) << query;
    const std::string sent = host_->wait_for_line("sent ");
    ASSERT_FALSE(sent.empty()) << query;
    EXPECT_LT(std::stol(sent), kSlack) << query << ": the host sent " << sent;
    expect_untouched(query);
    host_ = std::make_unique<test::UpdateHost>(hosted_);  // a fresh log for the next case
  }
}

TEST_F(UpdateCheck, CancelDownloadsNothing) {
  publish("0.2.0", "", signature());
  RecordingDialogs dialogs(false);
  auto outcome = run_update_check(config(), dialogs);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, CheckOutcome::finished);
  EXPECT_EQ(host_->log().find("GET /LumaroQuarn"), std::string::npos);
  expect_untouched("cancel");
}

TEST_F(UpdateCheck, UpToDateWithoutANewerRelease) {
  for (const std::string answer : {"204", "0.1.918", "0.1.917", "0.1.918-beta.1"}) {
    if (answer == "204") {
      write_file(hosted_ / "latest.status", "204");
    } else {
      fs::remove(hosted_ / "latest.status");
      publish(answer, "", signature());
    }
    RecordingDialogs dialogs;
    auto outcome = run_update_check(config(), dialogs);
    ASSERT_TRUE(outcome) << answer << ": " << outcome.error();
    EXPECT_EQ(dialogs.told, std::vector<std::string>{"Lumaro Quarn is up to date."}) << answer;
    EXPECT_TRUE(dialogs.asked.empty()) << answer;
  }
}

TEST_F(UpdateCheck, RefusalsLeaveTheExecutableAsItWas) {
  const std::string good = signature();
  const fs::path flipped = hosted_ / "flipped";
  std::string bytes = package_;
  bytes[12] ^= 0x20;
  write_file(flipped, bytes);
  const auto other = test::MinisignKey::make(root_ / "other");
  std::string edited = QByteArray::fromBase64(QByteArray::fromStdString(good)).toStdString();
  edited.replace(edited.find("\ntrusted comment: ") + 18, 7, "edited!");
  write_file(hosted_ / "decoy", "decoy bytes");
  const std::string legacy_decoy = key_.sign(hosted_ / "decoy", true);

  const std::string older_release = key_.sign(hosted_ / "LumaroQuarn-0.2.0");  // the comment names nothing
  const std::string default_comment = key_.sign(hosted_ / "LumaroQuarn-0.2.0", false, "");
  const std::string other_file =
      key_.sign(hosted_ / "LumaroQuarn-0.2.0", false, "timestamp:1\tfile:LumaroQuarn-0.2.0-preview");

  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;
    std::chrono::milliseconds idle{60000};
    bool loopback_http = true;
  };
  const std::vector<Case> cases = {
      {"one flipped byte", [&] { publish("0.2.0", "", good, "flipped"); }, "the signature verification failed"},
      {"another key", [&] { publish("0.2.0", "", other.sign(hosted_ / "LumaroQuarn-0.2.0")); },
       "the signature was made with another key"},
      {"an edited trusted comment", [&] { publish("0.2.0", "", test::base64(edited)); },
       "the trusted comment's signature verification failed"},
      {"a legacy signature over other bytes", [&] { publish("0.2.0", "", legacy_decoy); },
       "the signature verification failed"},
      {"manifest 404", [&] { write_file(hosted_ / "latest.status", "404"); },
       "Could not fetch a valid release JSON from the remote"},
      {"package 404", [&] { publish("0.2.0", "?status=404", good); },
       "Download request failed with status: 404 Not Found"},
      {"a runaway package", [&] { publish("0.2.0", "?bytes=8388608", good); },
       "the response is larger than 1048576 bytes"},
      {"a package announced too large", [&] { publish("0.2.0", "?bytes=8388608&declare=1", good); },
       "the response is larger than 1048576 bytes"},
      {"a download gone silent", [&] { publish("0.2.0", "?stall=120000", good); }, "the request timed out",
       std::chrono::milliseconds(3000)},
      {"a file address", [&] { publish_at("0.2.0", "file://" + (hosted_ / "LumaroQuarn-0.2.0").string(), good); },
       "the update address is not an https address: file://" + (hosted_ / "LumaroQuarn-0.2.0").string()},
      {"plain http to another host", [&] { publish_at("0.2.0", "http://example.invalid/LumaroQuarn-0.2.0", good); },
       "the update address is not an https address: http://example.invalid/LumaroQuarn-0.2.0"},
      {"loopback http without the override", [&] { publish("0.2.0", "", good); },
       "the update address is not an https address: " + host_->url() + "/latest.json", std::chrono::milliseconds(60000),
       false},
      {"a redirect to plain http elsewhere", [&] {
         publish("0.2.0", "?redirect=" + QUrl::toPercentEncoding("http://example.invalid/x").toStdString(), good);
       }, "the update address is not an https address: http://example.invalid/x"},
      {"a redirect to a file address", [&] {
         publish("0.2.0", "?redirect=" + QUrl::toPercentEncoding("file:///etc/passwd").toStdString(), good);
       }, "the update address is not an https address: file:///etc/passwd"},
      {"an old build replayed as a newer version", [&] { publish("99.0.0", "", good); },
       "the signature is for version 0.2.0, not 99.0.0"},
      {"minisign's default comment replayed as a newer version", [&] { publish("99.0.0", "", default_comment); },
       "the signature is for version 0.2.0, not 99.0.0"},
      {"a signature made for another file", [&] { publish("0.2.0", "", other_file); },
       "the signature is for the file LumaroQuarn-0.2.0-preview, not LumaroQuarn-0.2.0"},
  };
  for (const auto& c : cases) {
    fs::remove(hosted_ / "latest.status");
    c.arrange();
    UpdaterConfig cfg = config();
    cfg.package_limit = 1024 * 1024;
    cfg.request_timeout = c.idle;
    cfg.allow_loopback_http = c.loopback_http;
    RecordingDialogs dialogs;
    auto outcome = run_update_check(cfg, dialogs);
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_EQ(outcome.error(), c.error) << c.what;
    expect_untouched(c.what);
  }
  // A release signed before comments named file and version still installs.
  publish("0.2.0", "", older_release);
  RecordingDialogs dialogs;
  auto outcome = run_update_check(config(), dialogs);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(read_file(target_), package_);
  EXPECT_EQ(update_failure_text("x"), "Update failed: x\nYou can try Update again.");
}

}  // namespace
}  // namespace lq
