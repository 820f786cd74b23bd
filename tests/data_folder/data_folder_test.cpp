#include "data_folder/data_folder.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

struct Case {
  const char* what;
  DataDirSources sources;
  std::string want;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ResolveDataDir : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveDataDir, FollowsPrecedenceAndCleaning) {
  EXPECT_EQ(resolve_data_dir_from(GetParam().sources), GetParam().want) << GetParam().what;
}

const std::string kBom = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Sources, ResolveDataDir,
    ::testing::Values(
        Case{"override with blanks and doubled separators", {"  /srv/lq data//\\\\ ", "/file", "/home/u", "/home/pw"},
             "/srv/lq data"},
        Case{"override of only separators counts as unset", {"/\\/ ", "/from/file", "/home/u", "/home/pw"},
             "/from/file"},
        Case{"file with BOMs and CRLF", {std::nullopt, kBom + kBom + "/from/file\r\n", "/home/u", "/home/pw"},
             "/from/file"},
        Case{"BOM after white space stays", {std::nullopt, " " + kBom + "/x", "/home/u", "/home/pw"}, kBom + "/x"},
        Case{"relative override unchanged", {"data/here/", std::nullopt, "/home/u", "/home/pw"}, "data/here"},
        Case{"invalid UTF-8 override skipped", {"/bad\xFF", "", "/home/u", "/home/pw"}, "/home/u/LumaroQuarn-Data"},
        Case{"empty file falls to default", {std::nullopt, "  \n", "/home/u/", "/home/pw"},
             "/home/u/LumaroQuarn-Data"},
        Case{"unset HOME uses the account's home", {std::nullopt, std::nullopt, std::nullopt, "/home/pw"},
             "/home/pw/LumaroQuarn-Data"},
        Case{"blank HOME uses the account's home", {std::nullopt, std::nullopt, "  ", "/home/pw"},
             "/home/pw/LumaroQuarn-Data"}));

}  // namespace
}  // namespace lq
