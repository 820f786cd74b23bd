#include "workspace/inspection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "framework/text.h"
#include "platform/child_process.h"
#include "workspace/path_rules.h"
#include "workspace/workspace_root.h"

namespace lq {

void to_json(json& j, const WorkspaceInspection& r) {
  j = json::object();
  j["project_type"] = r.project_type ? json(*r.project_type) : json(nullptr);
  j["package_manager"] = r.package_manager ? json(*r.package_manager) : json(nullptr);
  j["git_available"] = r.git_available;
  j["git"] = r.git;
  j["entry_count"] = r.entry_count;
  j["scripts"] = r.scripts;
  j["checks"] = r.checks;
}

namespace {
std::optional<std::vector<std::string>>& candidate_override() {
  static std::optional<std::vector<std::string>> candidates;
  return candidates;
}
}  // namespace

namespace testing_hooks {
void set_git_candidates(std::optional<std::vector<std::string>> candidates) {
  candidate_override() = std::move(candidates);
}
}  // namespace testing_hooks

std::vector<std::string> git_candidates() {
  if (candidate_override()) return *candidate_override();
  return {"git", "/usr/bin/git", "/usr/local/bin/git"};
}

std::optional<std::string> locate_git() {
  for (const auto& candidate : git_candidates()) {
    auto program = find_program(candidate);
    if (!program) continue;
    ChildSpec spec;
    spec.program = *program;
    spec.args = {"--version"};
    spec.out = ChildOutput::discard;
    spec.err = ChildOutput::discard;
    auto run = run_child(spec);
    if (run && run->output.exit.success()) return *program;
  }
  return std::nullopt;
}

bool is_check_name(std::string_view name) {
  return name == "typecheck" || name == "check" || name == "build" || name == "test" || name == "lint";
}

std::optional<std::string> project_type_of(const std::set<std::string>& names) {
  auto has = [&](const char* n) { return names.count(n) > 0; };
  if (has("package.json")) {
    return std::string(has("vite.config.ts") || has("vite.config.js") ? "Vite / JavaScript" : "JavaScript / TypeScript");
  }
  if (has("Cargo.toml")) return std::string("Rust");
  if (has("requirements.txt") || has("pyproject.toml")) return std::string("Python");
  return std::nullopt;
}

std::optional<std::string> package_manager_of(const std::set<std::string>& names) {
  auto has = [&](const char* n) { return names.count(n) > 0; };
  if (has("pnpm-lock.yaml")) return std::string("pnpm");
  if (has("yarn.lock")) return std::string("Yarn");
  if (has("bun.lock") || has("bun.lockb")) return std::string("Bun");
  if (has("package-lock.json")) return std::string("npm");
  if (has("Cargo.toml")) return std::string("Cargo");
  if (has("package.json")) return std::string("npm");
  return std::nullopt;
}

std::vector<std::string> package_scripts(std::string_view text) {
  // Taken strictly: nlohmann's reader would skip a byte-order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return {};
  json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  auto it = doc.find("scripts");
  if (it == doc.end() || !it->is_object()) return {};
  std::vector<std::string> names;
  for (const auto& [name, value] : it->items()) names.push_back(name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

constexpr std::size_t kPackageJsonLimit = 16 * 1024 * 1024;

// package.json as UTF-8 text; the error is the reason after "could not read package.json: ".
Result<std::string> read_package_json(const std::string& root) {
  const std::string path = join_to_root(root, "package.json");
  // O_NONBLOCK: a FIFO under that name does not hold the inspection.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Err(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err(system_error_text(errno));
  if (S_ISDIR(st.st_mode)) return Err(system_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return Err("not a regular file");
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(system_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > kPackageJsonLimit) return Err("the file is larger than 16 MiB");
  }
  if (!text::is_valid_utf8(bytes)) return Err("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace

Result<WorkspaceInspection> inspect_workspace(const std::string& root) {
  if (!is_directory(root)) return Err("workspace is not a directory: " + root);
  std::set<std::string> names;
  std::uint64_t count = 0;
  {
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return Err("could not read workspace: " + system_error_text(errno));
    for (;;) {
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (!entry) {
        int e = errno;
        ::closedir(dir);
        if (e != 0) return Err("could not inspect workspace entry: " + system_error_text(e));
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !text::is_valid_utf8(name)) continue;
      names.emplace(name);
      ++count;
    }
  }
  WorkspaceInspection r;
  r.git_available = locate_git().has_value();
  r.git = names.count(".git") > 0;
  r.project_type = project_type_of(names);
  r.package_manager = package_manager_of(names);
  r.entry_count = count;
  if (names.count("package.json")) {
    auto text = read_package_json(root);
    if (!text) return Err("could not read package.json: " + text.error());
    r.scripts = package_scripts(*text);
  }
  for (const auto& s : r.scripts) {
    if (is_check_name(s)) r.checks.push_back(s);
  }
  return r;
}

}  // namespace lq
