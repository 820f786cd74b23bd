// Fixture repositories for the workspace tests, built with the real `git`.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace lq::test {

// The authority gate's refusals, as the agent sees them.
inline const std::string kNoCheckpoint = "capture a workspace checkpoint before provider edits";
inline const std::string kNotApproved = "provider edits require explicit native approval after the checkpoint";

namespace fs = std::filesystem;

// A readable test name for a case of a table: its index and its text with
// everything but letters and digits made "_".
inline std::string test_name(std::string_view text, std::size_t index) {
  std::string out = std::to_string(index) + "_";
  for (unsigned char c : text) out += std::isalnum(c) ? static_cast<char>(c) : '_';
  return out;
}

// Git in the tests reads no user or system configuration.
inline void isolate_git() {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_AUTHOR_NAME", "Fixture", 1);
  ::setenv("GIT_AUTHOR_EMAIL", "fixture@example.invalid", 1);
  ::setenv("GIT_COMMITTER_NAME", "Fixture", 1);
  ::setenv("GIT_COMMITTER_EMAIL", "fixture@example.invalid", 1);
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "lq-ws-XXXXXX").string();
    path = fs::canonical(::mkdtemp(tmpl.data()));
  }
  ~TempDir() {
    std::error_code ec;
    // Unreadable folders made by a test are made readable again first.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
    }
    fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
};

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void make_executable(const fs::path& p, const std::string& script) {
  write_file(p, script);
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

inline Ran run(const std::vector<std::string>& argv, const fs::path& cwd) {
  ChildSpec spec;
  spec.program = argv.at(0);
  spec.args.assign(argv.begin() + 1, argv.end());
  spec.working_dir = cwd.string();
  auto r = run_child(spec);
  if (!r) return Ran{-1, "", r.error()};
  return Ran{r->output.exit.code.value_or(-1), r->output.out, r->output.err};
}

inline Ran git(const fs::path& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  Ran r = run(args, cwd);
  EXPECT_EQ(r.code, 0) << "git failed: " << r.err;
  return r;
}

// A Git repository named "app" in a temp folder, with beside it "app2" (a
// sibling sharing the root's name as prefix) and "outside", each holding
// secret.txt, and in the root: tracked files, links to a file and a folder
// outside, and a dangling link.
struct Repo {
  TempDir tmp;
  fs::path root;
  fs::path sibling;
  fs::path outside;

  explicit Repo(bool with_commit = true) {
    isolate_git();
    root = tmp.path / "app";
    sibling = tmp.path / "app2";
    outside = tmp.path / "outside";
    fs::create_directories(root);
    write_file(sibling / "secret.txt", "sibling secret\n");
    write_file(outside / "secret.txt", "outside secret\n");
    write_file(outside / "nested" / "deep.txt", "deep\n");
    git(root, {"init", "-q"});
    write_file(root / "README.md", "# App\n");
    write_file(root / "src" / "main.ts", "export const x = 1;\n");
    write_file(root / "docs" / "guide.md", "guide\n");
    fs::create_symlink(outside / "secret.txt", root / "out_file");
    fs::create_symlink(outside, root / "out_dir");
    fs::create_symlink(root / "missing-target", root / "dangling");
    if (with_commit) {
      git(root, {"add", "README.md", "src/main.ts", "docs/guide.md"});
      git(root, {"commit", "-q", "-m", "fixture"});
    }
  }

  std::string r() const { return root.string(); }
  fs::path at(const std::string& relative) const { return root / relative; }
};

// Prepends a folder to PATH for the life of the object.
struct PathPrefix {
  std::string saved;
  explicit PathPrefix(const fs::path& dir) {
    const char* p = std::getenv("PATH");
    saved = p ? p : "";
    ::setenv("PATH", (dir.string() + ":" + saved).c_str(), 1);
  }
  ~PathPrefix() { ::setenv("PATH", saved.c_str(), 1); }
};

// Replaces PATH for the life of the object.
struct PathOnly {
  std::string saved;
  explicit PathOnly(const std::string& path) {
    const char* p = std::getenv("PATH");
    saved = p ? p : "";
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathOnly() { ::setenv("PATH", saved.c_str(), 1); }
};

// A permission test cannot work as root (root reads every folder). Run as
// root, it runs this one test again as the user nobody (through setpriv) and
// answers whether that run passed; run as anyone else it answers none and the
// test goes on itself.
inline std::optional<bool> rerun_unprivileged() {
  if (::geteuid() != 0) return std::nullopt;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  Ran r = run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self, filter}, "/");
  if (r.code != 0) ADD_FAILURE() << r.out << r.err;
  return r.code == 0;
}

}  // namespace lq::test
