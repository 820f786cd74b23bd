// What the update tests share: a scratch folder, real minisign keys made at
// test time, and the loopback update host.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace lq::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string base64(const std::string& bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

inline fs::path scratch_folder(const std::string& name) {
  std::string tmpl = (fs::temp_directory_path() / ("lq-update-XXXXXX")).string();
  fs::path root = ::mkdtemp(tmpl.data());
  fs::path folder = root / name;
  fs::create_directories(folder);
  return folder;
}

// The program's Qt networking needs an application object.
inline void ensure_qt_app() {
  static int argc = 1;
  static char name[] = "test_self_update";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
}

inline void run_ok(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  ASSERT_TRUE(p.waitForFinished(120000)) << program.toStdString();
  ASSERT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
}

// A key pair made by Debian's minisign, without a password.
struct MinisignKey {
  fs::path dir;
  std::string public_key;  // Base64 of the public-key file

  static MinisignKey make(const fs::path& dir) {
    fs::create_directories(dir);
    run_ok("minisign", {"-G", "-W", "-f", "-p", QString::fromStdString((dir / "key.pub").string()), "-s",
                        QString::fromStdString((dir / "key.sec").string())});
    return {dir, base64(read_file(dir / "key.pub"))};
  }

  // Base64 of the signature file for `file`; legacy signs the data itself. An
  // empty comment leaves minisign's default ("timestamp:…<TAB>file:<name>…").
  std::string sign(const fs::path& file, bool legacy = false, const std::string& comment = "release") const {
    const fs::path sig = dir / "out.minisig";
    QStringList args = {"-S", "-s", QString::fromStdString((dir / "key.sec").string()), "-m",
                        QString::fromStdString(file.string()), "-x", QString::fromStdString(sig.string())};
    if (!comment.empty()) args << "-t" << QString::fromStdString(comment);
    if (legacy) args << "-l";
    run_ok("minisign", args);
    return base64(read_file(sig));
  }
};

// tools/fakes/update-host serving `root`.
class UpdateHost {
 public:
  explicit UpdateHost(const fs::path& root) {
    const fs::path server = fs::path(__FILE__).parent_path() / "../../tools/fakes/update-host/server.mjs";
    process_.start("node", {QString::fromStdString(server.string()), "--port", "0", "--root",
                            QString::fromStdString(root.string())});
    while (!process_.canReadLine() && process_.waitForReadyRead(120000)) {
    }
    const std::string line = process_.readLine().trimmed().toStdString();
    if (line.rfind("listening ", 0) == 0) url_ = line.substr(10);
  }
  ~UpdateHost() {
    process_.kill();
    process_.waitForFinished();
  }
  const std::string& url() const { return url_; }
  // Every line logged so far.
  std::string log() {
    process_.waitForReadyRead(0);  // takes what the pipe holds, waits for nothing
    log_ += process_.readAllStandardOutput().toStdString();
    return log_;
  }
  // The rest of the first logged line that starts with `prefix`, once there is one.
  std::string wait_for_line(const std::string& prefix) {
    for (;;) {
      const std::string text = log();
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        if (text.compare(at, prefix.size(), prefix) == 0) return text.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
      }
      if (!process_.waitForReadyRead(120000)) return "";
    }
  }

 private:
  QProcess process_;
  std::string url_;
  std::string log_;
};

}  // namespace lq::test
