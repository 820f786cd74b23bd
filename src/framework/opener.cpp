#include "framework/opener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QMimeDatabase>
#include <algorithm>
#include <cctype>
#include <system_error>

namespace lq {

namespace {

namespace stdfs = std::filesystem;

// Types the desktop would run rather than show.
constexpr const char* kProgramTypes[] = {
    "application/x-executable",   "application/x-pie-executable", "application/x-sharedlib",
    "application/x-ms-dos-executable", "application/x-msdownload", "application/vnd.microsoft.portable-executable",
    "application/x-msi",          "application/x-desktop",        "application/x-shellscript",
    "application/vnd.appimage",   "application/x-java-archive",
};

bool is_program_type(const QMimeType& type) {
  return std::any_of(std::begin(kProgramTypes), std::end(kProgramTypes),
                     [&](const char* name) { return type.inherits(QString::fromLatin1(name)); });
}

bool ends_with_desktop(const stdfs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".desktop";
}

Status refuse_with(const std::optional<std::string>& with) {
  if (with) return Err("opening with a chosen program is not supported: " + *with);
  return ok_status();
}

Status hand_to_system(const QUrl& url, const std::string& what) {
  if (!QDesktopServices::openUrl(url)) return Err("the system has no program to open " + what);
  return ok_status();
}

}  // namespace

bool is_outside_address(const QUrl& url) {
  const QString scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Status open_url(const std::string& url, const std::optional<std::string>& with) {
  if (auto s = refuse_with(with); !s) return s;
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || !is_outside_address(parsed)) {
    return Err("address not allowed by the opener scope (http, https, mailto, tel): " + url);
  }
  return hand_to_system(parsed, url);
}

Status check_openable(const stdfs::path& path) {
  std::error_code ec;
  const auto status = stdfs::status(path, ec);
  if (ec || !stdfs::exists(status)) return Err("no such file or folder: " + path.string());
  if (stdfs::is_directory(status)) return ok_status();
  if (!stdfs::is_regular_file(status)) return Err("not a file or folder: " + path.string());
  const auto exec = stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec;
  if ((status.permissions() & exec) != stdfs::perms::none) {
    return Err("open_path does not run programs: " + path.string() + " is executable");
  }
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path.string()));
  if (ends_with_desktop(path) || is_program_type(type)) {
    return Err("open_path does not run programs: " + path.string() + " has the type " + type.name().toStdString());
  }
  return ok_status();
}

Status open_path(const fs::Scope& scope, const std::string& path, const std::optional<std::string>& with) {
  if (auto s = refuse_with(with); !s) return s;
  auto resolved = fs::resolve(scope, path);
  if (!resolved) return Err(resolved.error());
  if (auto s = check_openable(*resolved); !s) return s;
  return hand_to_system(QUrl::fromLocalFile(QString::fromStdString(resolved->string())), path);
}

Status reveal_in_folder(const std::string& path) {
  const stdfs::path p(path);
  std::error_code ec;
  if (!p.is_absolute() || !stdfs::exists(p, ec)) return Err("no such file or folder: " + path);
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(path)).toString();
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{uri} << QString();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  if (reply.type() == QDBusMessage::ReplyMessage) return ok_status();
  const stdfs::path folder = p.parent_path();
  return hand_to_system(QUrl::fromLocalFile(QString::fromStdString(folder.string())), folder.string());
}

}  // namespace lq
