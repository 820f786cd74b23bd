#include "framework/fs_scope.h"

#include <QCoreApplication>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace lq::fs {

namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Canonical form of a path that need not exist: the existing part resolved, the rest normalised.
std::optional<stdfs::path> canonical_form(const stdfs::path& p) {
  std::error_code ec;
  stdfs::path abs = stdfs::absolute(p, ec);
  if (ec) return std::nullopt;
  stdfs::path out = stdfs::weakly_canonical(abs, ec);
  if (ec) return std::nullopt;
  return out;
}

void add_root(Scope& scope, const stdfs::path& p) {
  if (p.empty()) return;
  if (auto c = canonical_form(p)) scope.roots.push_back(*c);
}

std::string forbidden(const std::string& path) {
  return "forbidden path: " + path + " is outside the folders this window may use";
}

}  // namespace

ScopeSources read_scope_sources(const DataFolder& data) {
  return ScopeSources{env_or_empty("HOME"), env_or_empty("XDG_DATA_HOME"),
                      QCoreApplication::applicationName().toStdString(), data.path(), data.linked_subfolders};
}

Scope user_scope(const ScopeSources& s) {
  Scope scope;
  add_root(scope, s.home);
  // The XDG rule: a relative XDG_DATA_HOME is ignored.
  stdfs::path data_home = stdfs::path(s.xdg_data_home).is_absolute() ? stdfs::path(s.xdg_data_home)
                          : s.home.empty()                            ? stdfs::path()
                                                                      : stdfs::path(s.home) / ".local" / "share";
  if (!data_home.empty() && !s.app_name.empty()) add_root(scope, data_home / s.app_name);
  if (!s.data_dir.empty()) {
    add_root(scope, s.data_dir);
    for (const std::string& sub : s.data_subfolders) add_root(scope, stdfs::path(s.data_dir) / sub);
  }
  return scope;
}

bool within(const stdfs::path& p, const stdfs::path& root) {
  auto pi = p.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri) {
    if (ri->empty()) continue;  // the empty element after a trailing separator
    if (pi == p.end() || *pi != *ri) return false;
    ++pi;
  }
  return true;
}

Result<stdfs::path> resolve(const Scope& scope, const std::string& path, Last last) {
  if (path.empty()) return Err(forbidden("(empty)"));
  stdfs::path named(path);
  std::optional<stdfs::path> resolved;
  const stdfs::path name = named.filename();
  if (last == Last::keep && !name.empty() && name != "." && name != "..") {
    if (auto parent = canonical_form(named.has_parent_path() ? named.parent_path() : stdfs::path("."))) {
      resolved = *parent / name;
    }
  } else {
    resolved = canonical_form(named);
  }
  if (!resolved) return Err(forbidden(path));
  for (const auto& root : scope.roots) {
    if (within(*resolved, root)) return *resolved;
  }
  return Err(forbidden(path));
}

}  // namespace lq::fs
