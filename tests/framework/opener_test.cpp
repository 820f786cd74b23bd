#include "framework/opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace lq {
namespace {

namespace stdfs = std::filesystem;

TEST(Opener, OpenUrlAcceptsOnlyOutsideAddressesAndNoChosenProgram) {
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "lq://app/index.html", "ms-settings:display",
                              "smb://host/share", "not an address"}) {
    auto s = open_url(refused, std::nullopt);
    ASSERT_FALSE(s.ok()) << refused;
    EXPECT_NE(s.error().find("not allowed by the opener scope"), std::string::npos) << s.error();
  }
  auto with = open_url("https://example.com/", std::string("/usr/bin/xterm"));
  ASSERT_FALSE(with.ok());
  EXPECT_NE(with.error().find("chosen program"), std::string::npos);
  for (const char* outside : {"https://example.com/a?b", "http://example.com", "mailto:a@example.com", "tel:+1555"}) {
    EXPECT_TRUE(is_outside_address(QUrl(outside))) << outside;
  }
}

// open_path hands documents and folders to the system, never programs.
TEST(Opener, OnlyDocumentsAndFoldersAreOpenable) {
  char tmpl[] = "/tmp/lq-open-XXXXXX";
  const stdfs::path dir = mkdtemp(tmpl);
  auto write = [&](const char* name, const std::string& content, stdfs::perms perms) {
    const stdfs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << content;
    stdfs::permissions(p, perms);
    return p;
  };
  const auto rw = stdfs::perms::owner_read | stdfs::perms::owner_write;
  const stdfs::path program = dir / "true-copy";
  stdfs::copy_file("/bin/true", program);
  stdfs::permissions(program, rw);  // an ELF program with its execute bits taken away
  struct Case {
    stdfs::path path;
    bool openable;
  };
  for (const Case& c : {
           Case{dir, true},
           Case{write("notes.md", "# notes\n", rw), true},
           Case{write("shot.jpg", "\xFF\xD8\xFF\xE0", rw), true},
           Case{write("run.bin", "data", rw | stdfs::perms::owner_exec), false},
           Case{write("app.desktop", "[Desktop Entry]\nExec=xterm\n", rw), false},
           Case{write("APP.DESKTOP", "plain", rw), false},
           Case{write("install.sh", "#!/bin/sh\nrm -rf ~\n", rw), false},
           Case{write("setup.exe", std::string("MZ\x90\x00", 4), rw), false},
           Case{program, false},
           Case{dir / "missing.txt", false},
       }) {
    const Status s = check_openable(c.path);
    EXPECT_EQ(s.ok(), c.openable) << c.path << (s.ok() ? "" : ": " + s.error());
  }
  stdfs::remove_all(dir);
}

}  // namespace
}  // namespace lq
