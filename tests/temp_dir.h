// A fresh folder of the test's own below the temporary folder, removed at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace lq::test {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lq-test-XXXXXX").string();
    path = std::filesystem::canonical(::mkdtemp(tmpl.data()));
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace lq::test
