// The build-time embedding tool fails the build rather than embed too little.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/child_process.h"
#include "temp_dir.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

struct Embedding {
  int code;
  std::string err;
};

Embedding embed(const fs::path& dist, const fs::path& out) {
  ChildSpec spec;
  spec.program = LQ_EMBED_TOOL;
  spec.args = {dist.string(), out.string()};
  auto run = run_child(spec);
  EXPECT_TRUE(run) << run.error();
  return {run ? run->output.exit.code.value_or(-1) : -1, run ? run->output.err : ""};
}

TEST(EmbedTool, FailsWhenTheBuildOutputIsMissingEmptyOrUnreadable) {
  test::TempDir dir;
  const fs::path dist = dir.path / "dist", out = dir.path / "out";

  auto missing = embed(dist, out);
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("is not a folder: build the interface first"), std::string::npos) << missing.err;

  fs::create_directories(dist / "assets");
  auto empty = embed(dist, out);
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.err.find("holds no documents"), std::string::npos) << empty.err;

  std::ofstream(dist / "index.html") << "<!doctype html>";
  fs::create_symlink(dist / "gone.js", dist / "assets" / "app.js");  // a link to nowhere
  auto unreadable = embed(dist, out);
  EXPECT_EQ(unreadable.code, 1);
  EXPECT_NE(unreadable.err.find("cannot read " + (dist / "assets" / "app.js").string()), std::string::npos)
      << unreadable.err;

  fs::remove(dist / "assets" / "app.js");
  std::ofstream(dist / "assets" / "app.js") << "console.log(1)";
  auto whole = embed(dist, out);
  EXPECT_EQ(whole.code, 0) << whole.err;
  EXPECT_TRUE(fs::exists(out / "embedded_documents_data.cpp"));
}

}  // namespace
}  // namespace lq
