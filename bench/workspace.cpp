// bench_workspace, run by bench/workspace. Benchmark of list_workspace_files: a generated Git repository of 100,000
// files in nested folders (a node_modules tree and the .git folder among them,
// both skipped by the walk), listed by our function in process, against
// `git ls-files | head -500` on the same repository. Prints both medians and
// ends with "ratio: R", our median over git's. BENCH_SHORT=1 generates 1,200
// files of the same shape instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "workspace/file_operations.h"

namespace {

using Clock = std::chrono::steady_clock;

// src/aN/bN/cN/fN.ts, and node_modules/pN/lib/fN.js in packages of 100 files; plus .gitignore.
struct Tree {
  int a, b, c, f;
  int node_modules;
  int tracked() const { return a * b * c * f; }
  int files() const { return tracked() + node_modules + 1; }
};
constexpr Tree kFull{20, 20, 10, 20, 19999};  // 100,000 files
constexpr Tree kShort{2, 5, 5, 20, 199};      // 1,200 files

void put(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

void folder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

int sh(const std::string& dir, const std::string& script) {
  lq::ChildSpec spec;
  spec.program = "sh";
  spec.args = {"-c", script};
  spec.working_dir = dir;
  spec.out = lq::ChildOutput::discard;
  auto run = lq::run_child(spec);
  if (!run) {
    std::fprintf(stderr, "could not run sh: %s\n", run.error().c_str());
    return -1;
  }
  if (!run->output.err.empty()) std::fprintf(stderr, "%s", run->output.err.c_str());
  return run->output.exit.code.value_or(-1);
}

void generate(const std::string& root, const Tree& tree) {
  // Named for the size, so a tree of another size is remade.
  const std::string marker = root + "/.git/lq-bench-complete-" + std::to_string(tree.files());
  if (::access(marker.c_str(), F_OK) == 0) return;
  std::fprintf(stderr, "generating %d files under %s ...\n", tree.files(), root.c_str());
  sh("/", "rm -rf '" + root + "'");
  folder(root);
  folder(root + "/src");
  int n = 0;
  for (int a = 0; a < tree.a; ++a) {
    std::string da = root + "/src/a" + std::to_string(a);
    folder(da);
    for (int b = 0; b < tree.b; ++b) {
      std::string db = da + "/b" + std::to_string(b);
      folder(db);
      for (int c = 0; c < tree.c; ++c) {
        std::string dc = db + "/c" + std::to_string(c);
        folder(dc);
        for (int f = 0; f < tree.f; ++f, ++n) put(dc + "/f" + std::to_string(f) + ".ts", "export const v = " + std::to_string(n) + ";\n");
      }
    }
  }
  folder(root + "/node_modules");
  for (int p = 0, m = 0; m < tree.node_modules; ++p) {
    std::string dp = root + "/node_modules/p" + std::to_string(p);
    folder(dp);
    folder(dp + "/lib");
    for (int f = 0; f < 100 && m < tree.node_modules; ++f, ++m) put(dp + "/lib/f" + std::to_string(f) + ".js", "module.exports = 1;\n");
  }
  put(root + "/.gitignore", "node_modules/\n");
  const std::string git = "git -c user.name=bench -c user.email=bench@example.invalid ";
  if (sh(root, git + "init -q && " + git + "add -A && " + git + "commit -q -m tree") != 0) {
    std::fprintf(stderr, "could not build the repository\n");
    std::exit(1);
  }
  put(marker, "");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "/tmp/lq-bench-workspace";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  const char* short_form = std::getenv("BENCH_SHORT");
  const Tree& tree = short_form && std::string(short_form) == "1" ? kShort : kFull;
  generate(root, tree);

  // Warm both (page cache, index) once before timing.
  auto listed = lq::list_workspace_files(root);
  if (!listed) {
    std::fprintf(stderr, "list_workspace_files failed: %s\n", listed.error().c_str());
    return 1;
  }
  lq::ChildSpec git;
  git.program = "sh";
  git.args = {"-c", "git ls-files | head -500"};
  git.working_dir = root;
  auto warm = lq::run_child(git);
  if (!warm || !warm->output.exit.success()) {
    std::fprintf(stderr, "git ls-files failed\n");
    return 1;
  }

  std::vector<double> ours, theirs;
  std::size_t our_count = 0, their_count = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    auto list = lq::list_workspace_files(root);
    auto t1 = Clock::now();
    our_count = list ? list->size() : 0;
    ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());

    auto t2 = Clock::now();
    auto run = lq::run_child(git);
    auto t3 = Clock::now();
    their_count = run ? static_cast<std::size_t>(std::count(run->output.out.begin(), run->output.out.end(), '\n')) : 0;
    theirs.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
  }
  const double a = median(ours), b = median(theirs);
  std::printf("tree: %d files (%d tracked, %d under node_modules), plus .git\n", tree.files(), tree.tracked() + 1,
              tree.node_modules);
  std::printf("list_workspace_files: median %.3f ms over %d runs (%zu paths)\n", a, runs, our_count);
  std::printf("git ls-files | head -500: median %.3f ms over %d runs (%zu paths)\n", b, runs, their_count);
  std::printf("ratio: %.3f\n", a / b);
  return 0;
}
