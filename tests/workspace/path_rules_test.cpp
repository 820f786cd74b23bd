#include "workspace/path_rules.h"

#include <gtest/gtest.h>

#include "fixture.h"

#include "workspace/git_status.h"
#include "workspace/restore.h"
#include "framework/text.h"

namespace lq {
namespace {

struct PlainCase {
  std::string relative;
  bool plain;
};
void PrintTo(const PlainCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.relative); }

class PlainRelative : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainRelative, FollowsTheCreationRule) {
  EXPECT_EQ(is_plain_relative_path(GetParam().relative), GetParam().plain) << GetParam().relative;
}

INSTANTIATE_TEST_SUITE_P(Table, PlainRelative,
                         ::testing::Values(PlainCase{"a.txt", true}, PlainCase{"src/a.txt", true},
                                           PlainCase{"src\\a.txt", true}, PlainCase{"a/./b.txt", true},
                                           PlainCase{"a//b.txt", true}, PlainCase{"", true},
                                           PlainCase{"..a/b", true}, PlainCase{"a..b", true},
                                           PlainCase{"./a.txt", false}, PlainCase{".", false},
                                           PlainCase{"/a.txt", false}, PlainCase{"\\a.txt", false},
                                           PlainCase{"C:a.txt", false}, PlainCase{"C:\\a.txt", false},
                                           PlainCase{"z:a", false}, PlainCase{"a/../b.txt", false},
                                           PlainCase{"..", false}, PlainCase{"a/..", false},
                                           PlainCase{"a\\..\\b", false}, PlainCase{"//x/y", false},
                                           PlainCase{"\\\\x\\y", false}),
    [](const auto& i) { return test::test_name(i.param.relative, i.index); });

struct JoinCase {
  std::string root, relative, joined;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.relative); }

class JoinToRoot : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinToRoot, TreatsBackslashAsSeparatorAndAbsoluteAsReplacing) {
  EXPECT_EQ(join_to_root(GetParam().root, GetParam().relative), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(Table, JoinToRoot,
                         ::testing::Values(JoinCase{"/w/app", "a.txt", "/w/app/a.txt"},
                                           JoinCase{"/w/app", "src\\a.txt", "/w/app/src/a.txt"},
                                           JoinCase{"/w/app", "/etc/passwd", "/etc/passwd"},
                                           JoinCase{"/w/app", "\\etc\\passwd", "/etc/passwd"},
                                           JoinCase{"/w/app", "//x/y", "//x/y"},
                                           JoinCase{"/w/app", "C:a", "/w/app/C:a"},
                                           JoinCase{"/w/app", "", "/w/app"},
                                           JoinCase{"/", "a", "/a"}),
    [](const auto& i) { return test::test_name(i.param.relative, i.index); });

TEST(PathRules, ComponentsAndNormalForm) {
  EXPECT_EQ(relative_components("a//b/./c\\d"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(normalized_relative("src\\new.ts"), "src/new.ts");
  EXPECT_EQ(normalized_relative("a/./b.txt"), "a/b.txt");
  EXPECT_EQ(components_below("/w/app/src/a.ts", "/w/app"), (std::vector<std::string>{"src", "a.ts"}));
  EXPECT_TRUE(components_below("/w/app", "/w/app").empty());
  EXPECT_TRUE(touches_git_folder({".git", "config"}));
  EXPECT_TRUE(touches_git_folder({"sub", ".git", "hooks", "pre-commit"}));
  EXPECT_FALSE(touches_git_folder({".github", "workflows", "ci.yml"}));
  EXPECT_FALSE(touches_git_folder({".gitignore"}));
  EXPECT_TRUE(holds_nul(std::string("a\0b", 3)));
  EXPECT_FALSE(holds_nul("ab"));
}

struct StatusCase {
  std::string line, path, file;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.line); }

class StatusLines : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLines, NameTheirPathAndFile) {
  EXPECT_EQ(status_line_path(GetParam().line), GetParam().path);
  EXPECT_EQ(restore_path(GetParam().line), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusLines,
    ::testing::Values(StatusCase{" M src/a.ts", "src/a.ts", "src/a.ts"}, StatusCase{"?? new.txt", "new.txt", "new.txt"},
                      StatusCase{"?? dir/", "dir/", "dir/"}, StatusCase{" M ", "", ""}, StatusCase{"M", "M", "M"},
                      StatusCase{" M ü.txt", "ü.txt", "ü.txt"},
                      StatusCase{" M \"\\303\\274.txt\"", "\"\\303\\274.txt\"", "ü.txt"},
                      StatusCase{"?? \"a b.txt\"", "\"a b.txt\"", "a b.txt"},
                      StatusCase{" M \"q\\\"x\\\\y\\tz\"", "\"q\\\"x\\\\y\\tz\"", "q\"x\\y\tz"},
                      StatusCase{"R  old.txt -> new.txt", "old.txt -> new.txt", "new.txt"},
                      StatusCase{"R  \"a b\" -> \"c d\"", "\"a b\" -> \"c d\"", "c d"},
                      StatusCase{"RM plain -> \"c d\"", "plain -> \"c d\"", "c d"},
                      StatusCase{" M \"arr -> w.txt\"", "\"arr -> w.txt\"", "arr -> w.txt"},
                      StatusCase{" M  padded ", " padded ", "padded"},
                      StatusCase{"ab\xC3\xA9x", "ab\xC3\xA9x", "ab\xC3\xA9x"}),
    [](const auto& i) { return test::test_name(i.param.line, i.index); });

TEST(Utf8, LossyDecodingReplacesMaximalSubparts) {
  EXPECT_EQ(text::lossy("ok"), "ok");
  EXPECT_EQ(text::lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(text::lossy("\xE2\x82"), "\xEF\xBF\xBD");          // one truncated sequence: one replacement
  EXPECT_EQ(text::lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(text::lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(text::lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_EQ(text::lossy("é€😀"), "é€😀");
}

TEST(Utf8, CutsAtCharacters) {
  EXPECT_EQ(text::cut_chars("aé€😀b", 4), "aé€😀");
  EXPECT_EQ(text::cut_chars("abc", 5), "abc");
  EXPECT_EQ(text::char_count("aé€😀"), 4u);
}

TEST(Utf8, LowerCaseIsFullUnicode) {
  EXPECT_EQ(text::lower("B.TXT"), "b.txt");
  EXPECT_EQ(text::lower("ÄÖÜ"), "äöü");
  EXPECT_EQ(text::lower("İ"), "i\xCC\x87");  // full mapping: i + combining dot above
  EXPECT_EQ(text::lower("ΟΔΟΣ"), "οδος");     // final sigma
  EXPECT_EQ(text::lower("ΣΑ"), "σα");
}

TEST(Utf8, SplitsLinesAsGitPrintsThem) {
  EXPECT_EQ(text::split_lines("a\nb\r\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(text::split_lines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(text::split_lines("").empty());
}

}  // namespace
}  // namespace lq
