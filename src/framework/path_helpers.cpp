#include "framework/path_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <filesystem>

namespace lq {

namespace {

namespace stdfs = std::filesystem;

std::string location(QStandardPaths::StandardLocation l) { return QStandardPaths::writableLocation(l).toStdString(); }

// The program's own folder below a user folder, named as the program calls itself.
std::string app_folder(QStandardPaths::StandardLocation l) {
  return location(l) + "/" + QCoreApplication::applicationName().toStdString();
}

}  // namespace

Result<std::string> resolve_directory(const std::string& name) {
  if (name == "home") return QDir::homePath().toStdString();
  if (name == "appData") return app_folder(QStandardPaths::GenericDataLocation);
  if (name == "appConfig") return app_folder(QStandardPaths::GenericConfigLocation);
  if (name == "appCache") return app_folder(QStandardPaths::GenericCacheLocation);
  if (name == "download") return location(QStandardPaths::DownloadLocation);
  if (name == "document") return location(QStandardPaths::DocumentsLocation);
  if (name == "desktop") return location(QStandardPaths::DesktopLocation);
  if (name == "picture") return location(QStandardPaths::PicturesLocation);
  if (name == "audio") return location(QStandardPaths::MusicLocation);
  if (name == "video") return location(QStandardPaths::MoviesLocation);
  if (name == "temp") return location(QStandardPaths::TempLocation);
  return Err("unknown folder " + name +
             ": expected home, appData, appConfig, appCache, download, document, desktop, picture, audio, video or temp");
}

std::string join_paths(const std::vector<std::string>& parts) {
  stdfs::path out;
  for (const auto& p : parts) out /= p;
  return normalize_path(out.string());
}

std::string normalize_path(const std::string& path) {
  if (path.empty()) return ".";
  std::string out = stdfs::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string dirname_of(const std::string& path) {
  const stdfs::path p(normalize_path(path));
  return p.has_parent_path() ? p.parent_path().string() : ".";
}

std::string basename_of(const std::string& path) { return stdfs::path(normalize_path(path)).filename().string(); }

std::string extname_of(const std::string& path) {
  const std::string ext = stdfs::path(basename_of(path)).extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

bool is_absolute_path(const std::string& path) { return stdfs::path(path).is_absolute(); }

std::string resolve_path(const std::vector<std::string>& parts) {
  const stdfs::path joined(join_paths(parts));
  return normalize_path(joined.is_absolute() ? joined.string() : (stdfs::path(QDir::homePath().toStdString()) / joined).string());
}

}  // namespace lq
