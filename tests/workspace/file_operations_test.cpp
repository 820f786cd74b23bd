/*
 * Exercises reading, writing, creating, deleting and listing files below a workspace root, mostly
 * through tables of paths with the exact error expected for each. Read, write and delete resolve a
 * path on the file system first and then test whether the result lies inside the root, so links
 * and dot-dot parts are judged by where they lead. Create cannot resolve a file that does not
 * exist yet, so it judges the path text and then the parent folder. Created files are recorded in
 * a shared registry under the canonical root. Create and delete need a Git workspace, while read
 * and list accept any folder.
 */
#include "workspace/file_operations.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "fixture.h"
#include "workspace/file_registry.h"
#include "workspace/workspace_root.h"

namespace lq {
namespace {

using namespace lq::test;

// The system's own text for a missing file, which the operations append to their own prefix.
const std::string kNoSuchFile = "No such file or directory";
// Each operation words its refusal differently, so a comparison also shows which one answered.
const std::string kOutsideRead = "file is outside the attached workspace";
const std::string kOutsideWrite = "file is outside the attached workspace or does not already exist";
const std::string kOutsideDelete = "file is outside the attached workspace or does not exist";
const std::string kPlainPath = "path must be a plain relative path inside the workspace, with no '..' or root component";
const std::string kExists = "file already exists — use the write capability to edit it";
const std::string kTrackedOnly =
    "only files already tracked by Git can be deleted through this capability, so the deletion stays recoverable "
    "from a checkpoint";

// "é" is two bytes: a text of exactly n bytes made of multi-byte characters.
std::string multibyte(std::size_t bytes) {
  // An odd count is filled up with one "a": 5 bytes give "éé" plus "a".
  std::string s;
  while (s.size() + 2 <= bytes) s += "é";
  if (s.size() < bytes) s += "a";
  return s;
}

// Looks up the creations recorded for one root, in the order they were made. The key is built from
// the canonical root, so a path through a link would look in the wrong place. A failed registry
// access gives an empty list, just like a root with no records.
std::vector<std::string> created_in(const std::string& canonical_root) {
  auto list = workspace_file_registry().with([&](CreatedFiles& f) { return f[workspace_key(canonical_root)]; });
  return list.value_or(std::vector<std::string>{});
}

// ---- read ------------------------------------------------------------------

struct ReadCase {
  std::string what;
  std::string relative;  // "{root}", "{outside}" are replaced
  std::string want;      // the text, or "!" + the error
};
// Makes a failing row print its description instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.what); }

class ReadRules : public ::testing::TestWithParam<ReadCase> {};

// The table is built before any repository exists, so rows carry placeholders that are filled in
// here once the real paths are known. Each search starts again from the beginning, so a value must
// not contain its own key or the loop would not end.
std::string expand(std::string s, const Repo& repo) {
  auto replace = [&](const std::string& key, const std::string& value) {
    for (auto at = s.find(key); at != std::string::npos; at = s.find(key)) s.replace(at, key.size(), value);
  };
  replace("{root}", repo.r());
  replace("{outside}", repo.outside.string());
  return s;
}

TEST_P(ReadRules, AnswersTextOrExactError) {
  Repo repo;
  // Gives the table an untracked file; reading does not ask whether Git knows a file.
  write_file(repo.at("notes.txt"), "notes\n");
  const auto& c = GetParam();
  auto got = read_workspace_file(repo.r(), expand(c.relative, repo));
  // A leading "!" marks an expected error, and the rest is its exact text.
  if (c.want.rfind("!", 0) == 0) {
    ASSERT_FALSE(got) << c.what << ": " << *got;
    EXPECT_EQ(got.error(), c.want.substr(1)) << c.what;
  } else {
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

// A path that leads outside gets the outside error only if its target exists;
// "../outside/none.txt" fails earlier, at resolving. For the same reason "a/../README.md" fails
// although it would simplify to a valid name, because the folder a is missing, while
// "docs/../README.md" works. The app2 row guards against comparing paths as plain text, where a
// sibling that begins with the root's name would seem to be inside. The NUL row passes its length,
// 9 + 1 + 17 = 27, so that the text after the NUL is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadRules,
    ::testing::Values(
        ReadCase{"tracked file", "README.md", "# App\n"}, ReadCase{"untracked file", "notes.txt", "notes\n"},
        ReadCase{"backslash separates", "src\\main.ts", "export const x = 1;\n"},
        ReadCase{"dot part", "./README.md", "# App\n"}, ReadCase{"dot-dot back inside", "docs/../README.md", "# App\n"},
        ReadCase{"absolute inside", "{root}/README.md", "# App\n"},
        ReadCase{"sibling with the root's name as prefix", "../app2/secret.txt", "!" + kOutsideRead},
        ReadCase{"dot-dot chain out", "../outside/secret.txt", "!" + kOutsideRead},
        ReadCase{"dot-dot chain to nothing", "../outside/none.txt", "!could not resolve file: " + kNoSuchFile},
        ReadCase{"absolute outside", "{outside}/secret.txt", "!" + kOutsideRead},
        ReadCase{"absolute system file", "/etc/passwd", "!" + kOutsideRead},
        ReadCase{"link to a file outside", "out_file", "!" + kOutsideRead},
        ReadCase{"through a link to a folder outside", "out_dir/secret.txt", "!" + kOutsideRead},
        ReadCase{"dangling link", "dangling", "!could not resolve file: " + kNoSuchFile},
        ReadCase{"a folder", "src", "!" + kOutsideRead}, ReadCase{"the root itself", "", "!" + kOutsideRead},
        ReadCase{"the parent", "..", "!" + kOutsideRead},
        ReadCase{"missing file", "missing.txt", "!could not resolve file: " + kNoSuchFile},
        ReadCase{"missing folder before dot-dot", "a/../README.md", "!could not resolve file: " + kNoSuchFile},
        ReadCase{"leading backslash is the file-system root", "\\README.md", "!could not resolve file: " + kNoSuchFile},
        ReadCase{"drive prefix is a plain name here", "C:README.md", "!could not resolve file: " + kNoSuchFile},
        ReadCase{"device prefix", "//x/y", "!could not resolve file: " + kNoSuchFile},
        ReadCase{"NUL", std::string("README.md\0/../../etc/passwd", 27),
                 "!could not resolve file: the path holds a NUL character"}),
    [](const auto& i) { return test::test_name(i.param.what, i.index); });

TEST(ReadWorkspaceFile, SizeLimitIsExactInBytesWithMultiByteCharacters) {
  // Three files around the limit. The last holds limit - 1 one-byte characters and one two-byte
  // character: limit + 1 bytes but exactly limit characters, so counting characters would wrongly
  // let it pass.
  Repo repo;
  write_file(repo.at("exact.txt"), multibyte(kWorkspaceFileLimit));
  write_file(repo.at("over.txt"), multibyte(kWorkspaceFileLimit + 1));
  // A two-byte character across the limit.
  write_file(repo.at("straddle.txt"), std::string(kWorkspaceFileLimit - 1, 'a') + "é");
  auto exact = read_workspace_file(repo.r(), "exact.txt");
  ASSERT_TRUE(exact) << exact.error();
  // A file of exactly the limit is still read whole.
  EXPECT_EQ(exact->size(), kWorkspaceFileLimit);
  for (const char* name : {"over.txt", "straddle.txt"}) {
    auto over = read_workspace_file(repo.r(), name);
    ASSERT_FALSE(over) << name;
    EXPECT_EQ(over.error(), "file is larger than the 256 KiB preview limit");
  }
}

TEST(ReadWorkspaceFile, TextRules) {
  Repo repo;
  // In UTF-8 the byte E9 opens a three-byte sequence, and the newline after it cannot continue
  // one, so the whole file is refused. Nothing is replaced here, unlike in the listing of names.
  write_file(repo.at("latin1.txt"), "caf\xE9\n");
  write_file(repo.at("bom.txt"), "\xEF\xBB\xBFhello\r\n");
  write_file(repo.at("empty.txt"), "");
  auto latin1 = read_workspace_file(repo.r(), "latin1.txt");
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error(), "file is not UTF-8 text");
  // A byte order mark and CRLF line ends come back unchanged.
  EXPECT_EQ(*read_workspace_file(repo.r(), "bom.txt"), "\xEF\xBB\xBFhello\r\n");
  EXPECT_EQ(*read_workspace_file(repo.r(), "empty.txt"), "");
}

TEST(ReadWorkspaceFile, AnyFolderServesAndAMissingRootFails) {
  TempDir dir;
  write_file(dir.path / "plain.txt", "plain");
  // A plain folder without Git is enough for reading.
  EXPECT_EQ(*read_workspace_file(dir.path.string(), "plain.txt"), "plain");
  auto missing = read_workspace_file((dir.path / "none").string(), "plain.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "could not resolve workspace: " + kNoSuchFile);
}

// ---- write -----------------------------------------------------------------

struct WriteCase {
  std::string what;
  std::string relative;
  std::string want_error;  // empty: succeeds
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.what); }

class WriteRules : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteRules, RefusesEverythingButAnExistingFileInside) {
  Repo repo;
  const auto& c = GetParam();
  // The new content differs from what the fixture files hold, so a write that went astray would
  // show up in the checks below.
  auto got = write_workspace_file(repo.r(), c.relative, "changed\n");
  if (c.want_error.empty()) {
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(read_file(repo.at(c.relative)), "changed\n");
  } else {
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.want_error) << c.what;
  }
  // Checked after every row, whether it was refused or not: the files next to the root must keep
  // their text.
  EXPECT_EQ(read_file(repo.outside / "secret.txt"), "outside secret\n");
  EXPECT_EQ(read_file(repo.sibling / "secret.txt"), "sibling secret\n");
}

// Write does not create, so a missing file and a dangling link both fail at resolving. The root
// and a folder are inside but are no files, and they share the outside error. Paths into .git get
// their own refusal, also when a backslash separates the parts.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteRules,
    ::testing::Values(WriteCase{"tracked file", "README.md", ""}, WriteCase{"nested", "src/main.ts", ""},
                      WriteCase{"missing file", "new.txt", "could not resolve file: " + kNoSuchFile},
                      WriteCase{"folder", "src", kOutsideWrite}, WriteCase{"root", "", kOutsideWrite},
                      WriteCase{"link to a file outside", "out_file", kOutsideWrite},
                      WriteCase{"through a folder link outside", "out_dir/secret.txt", kOutsideWrite},
                      WriteCase{"sibling prefix", "../app2/secret.txt", kOutsideWrite},
                      WriteCase{"absolute outside", "/etc/passwd", kOutsideWrite},
                      WriteCase{"dangling link", "dangling", "could not resolve file: " + kNoSuchFile},
                      WriteCase{"git config", ".git/config", kGitFolderRefusal},
                      WriteCase{"git HEAD via backslash", ".git\\HEAD", kGitFolderRefusal}),
    [](const auto& i) { return test::test_name(i.param.what, i.index); });

TEST(WriteWorkspaceFile, EditLimitMeasuresOnlyTheNewContent) {
  Repo repo;
  // The old file is twice the limit, and replacing it still works because only the new text is
  // measured.
  write_file(repo.at("big.txt"), std::string(kWorkspaceFileLimit * 2, 'x'));
  ASSERT_TRUE(write_workspace_file(repo.r(), "big.txt", multibyte(kWorkspaceFileLimit)));
  EXPECT_EQ(read_file(repo.at("big.txt")), multibyte(kWorkspaceFileLimit));
  // One byte too many is refused before the file is touched; the next check finds the previous
  // content intact.
  auto over = write_workspace_file(repo.r(), "big.txt", multibyte(kWorkspaceFileLimit + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "file is larger than the 256 KiB edit limit");
  EXPECT_EQ(read_file(repo.at("big.txt")), multibyte(kWorkspaceFileLimit));
  // Empty content is valid and empties the file.
  ASSERT_TRUE(write_workspace_file(repo.r(), "big.txt", ""));
  EXPECT_EQ(read_file(repo.at("big.txt")), "");
}

TEST(WriteWorkspaceFile, ALinkInsideToAFileInsideWritesTheTarget) {
  Repo repo;
  // The link's target is relative and stays inside the root, so the path is allowed. The text must
  // go into README.md while the link remains a link, which would fail if the write replaced the
  // named entry with a new file.
  fs::create_symlink("README.md", repo.at("readme_link"));
  ASSERT_TRUE(write_workspace_file(repo.r(), "readme_link", "via link\n"));
  EXPECT_EQ(read_file(repo.at("README.md")), "via link\n");
  EXPECT_TRUE(fs::is_symlink(repo.at("readme_link")));
}

// ---- create ----------------------------------------------------------------

struct CreateCase {
  std::string what;
  std::string relative;
  std::string want_error;   // empty: succeeds
  std::string created_at;   // where the file must then be (relative to the root)
};
void PrintTo(const CreateCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.what); }

class CreateRules : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateRules, CreatesOnlyPlainNewPathsInside) {
  Repo repo;
  // On success the file is looked for at created_at, because the path as passed may use
  // backslashes or doubled separators.
  const auto& c = GetParam();
  auto got = create_workspace_file(repo.r(), c.relative, "new\n");
  if (c.want_error.empty()) {
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(read_file(repo.at(c.created_at)), "new\n") << c.what;
    // The registry keeps the text as passed, so "src\\new.ts" is recorded with its backslash.
    // Expecting exactly one entry relies on a root that no earlier test has used.
    EXPECT_EQ(created_in(repo.r()), std::vector<std::string>{c.relative});
  } else {
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.want_error) << c.what;
    // A refused creation must leave no record.
    EXPECT_TRUE(created_in(repo.r()).empty());
  }
  // Neither the file nor a parent folder may appear beyond the link; the row with out_dir/sub
  // would leave the folder if parents were made before the check.
  EXPECT_FALSE(fs::exists(repo.outside / "new.txt"));
  EXPECT_FALSE(fs::exists(repo.outside / "sub"));
}

// The text alone decides much here. "a/../b.txt" is refused although it stays inside, and
// "./a.txt" is refused while a dot in the middle is accepted. Drive prefixes are refused as well,
// although reading treats them as plain names. An empty path means the root, which exists. A
// dangling link also counts as existing; otherwise creating it could write to wherever the link
// points. The .git refusal applies at any depth, as vendor/.git shows. The NUL row's length is 1 +
// 1 + 8 = 10.
INSTANTIATE_TEST_SUITE_P(
    Table, CreateRules,
    ::testing::Values(
        CreateCase{"plain", "new.txt", "", "new.txt"},
        CreateCase{"new folders", "a/b/c/new.txt", "", "a/b/c/new.txt"},
        CreateCase{"dot part inside", "a/./b.txt", "", "a/b.txt"}, CreateCase{"doubled separator", "a//b.txt", "", "a/b.txt"},
        CreateCase{"backslash separates", "src\\new.ts", "", "src/new.ts"},
        CreateCase{"leading dot", "./a.txt", kPlainPath, ""}, CreateCase{"leading slash", "/a.txt", kPlainPath, ""},
        CreateCase{"leading backslash", "\\a.txt", kPlainPath, ""}, CreateCase{"drive relative", "C:a.txt", kPlainPath, ""},
        CreateCase{"drive absolute", "C:\\a.txt", kPlainPath, ""},
        CreateCase{"dot-dot inside", "a/../b.txt", kPlainPath, ""}, CreateCase{"dot-dot", "..", kPlainPath, ""},
        CreateCase{"dot-dot out", "../outside/new.txt", kPlainPath, ""},
        CreateCase{"device prefix", "//x/y", kPlainPath, ""}, CreateCase{"empty is the root", "", kExists, ""},
        CreateCase{"existing file", "README.md", kExists, ""}, CreateCase{"existing folder", "src", kExists, ""},
        CreateCase{"dangling link", "dangling", kExists, ""},
        CreateCase{"through a folder link outside", "out_dir/new.txt", "file is outside the attached workspace", ""},
        CreateCase{"new folder through a link outside", "out_dir/sub/new.txt", "file is outside the attached workspace",
                   ""},
        CreateCase{"below a file", "README.md/x.txt", "could not create parent directories: Not a directory", ""},
        CreateCase{"git hooks", ".git/hooks/pre-commit", kGitFolderRefusal, ""},
        CreateCase{"git folder by backslash", ".git\\info\\new", kGitFolderRefusal, ""},
        CreateCase{"nested git folder", "vendor/.git/config", kGitFolderRefusal, ""},
        CreateCase{"NUL", std::string("a\0/../../x", 10), "path must not hold a NUL character", ""}),
    [](const auto& i) { return test::test_name(i.param.what, i.index); });

TEST(CreateWorkspaceFile, LimitsRegistryAndGitWorkspace) {
  Repo repo;
  // Exactly the limit is accepted, and one byte more leaves no file behind.
  ASSERT_TRUE(create_workspace_file(repo.r(), "exact.txt", multibyte(kWorkspaceFileLimit)));
  auto over = create_workspace_file(repo.r(), "over.txt", multibyte(kWorkspaceFileLimit + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "file is larger than the 256 KiB create limit");
  EXPECT_FALSE(fs::exists(repo.at("over.txt")));
  ASSERT_TRUE(create_workspace_file(repo.r(), "src\\new.ts", ""));
  EXPECT_EQ(read_file(repo.at("src/new.ts")), "");
  // An existing file leaves the registry unchanged.
  ASSERT_FALSE(create_workspace_file(repo.r(), "exact.txt", "again"));
  // The refused second exact.txt adds no duplicate, and the entries stay in the order of creation.
  EXPECT_EQ(created_in(repo.r()), (std::vector<std::string>{"exact.txt", "src\\new.ts"}));

  TempDir plain;
  // Unlike reading, creating needs a Git workspace, and the refusal leaves no file. A root that
  // does not exist fails earlier, with a resolve error.
  auto not_git = create_workspace_file(plain.path.string(), "a.txt", "x");
  ASSERT_FALSE(not_git);
  EXPECT_EQ(not_git.error(), "attach a Git workspace before using workspace capabilities");
  EXPECT_FALSE(fs::exists(plain.path / "a.txt"));
  auto missing = create_workspace_file((plain.path / "none").string(), "a.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "could not resolve workspace: " + kNoSuchFile);
}

TEST(CreateWorkspaceFile, RecordsUnderTheCanonicalRootAndKeepsTheTextAsPassed) {
  Repo repo;
  // The alias leads to the same folder, so a file created through it must end up in the same list
  // as one created through the real path. With the root as passed for a key there would be two
  // lists.
  fs::create_symlink(repo.root, repo.tmp.path / "alias");
  ASSERT_TRUE(create_workspace_file((repo.tmp.path / "alias").string(), "src/new.ts", "x"));
  ASSERT_TRUE(create_workspace_file(repo.r(), "a//b.txt", "x"));
  EXPECT_EQ(created_in(repo.r()), (std::vector<std::string>{"src/new.ts", "a//b.txt"}));
}

// ---- delete ----------------------------------------------------------------

TEST(DeleteWorkspaceFile, OnlyTrackedFilesInsideGo) {
  Repo repo;
  write_file(repo.at("notes.txt"), "mine\n");
  // Uncommitted changes do not protect a tracked file: being known to Git is what counts, and this
  // file is deleted below.
  write_file(repo.at("src/main.ts"), "changed but tracked\n");

  ASSERT_TRUE(delete_workspace_file(repo.r(), "README.md"));
  EXPECT_FALSE(fs::exists(repo.at("README.md")));
  ASSERT_TRUE(delete_workspace_file(repo.r(), "src\\main.ts"));
  EXPECT_FALSE(fs::exists(repo.at("src/main.ts")));

  struct Case {
    std::string relative, error;
  };
  // An untracked file is refused because a checkpoint could not bring it back. A folder gets the
  // outside error even though it lies inside the root, and a path into .git is refused with its
  // own text.
  for (const Case& c : std::vector<Case>{
           {"notes.txt", kTrackedOnly},
           {"out_file", kOutsideDelete},
           {"out_dir/secret.txt", kOutsideDelete},
           {"../app2/secret.txt", kOutsideDelete},
           {"docs", kOutsideDelete},
           {"missing.txt", "could not resolve file: " + kNoSuchFile},
           {".git/config", kGitFolderRefusal},
           {".git/HEAD", kGitFolderRefusal},
       }) {
    auto got = delete_workspace_file(repo.r(), c.relative);
    ASSERT_FALSE(got) << c.relative;
    EXPECT_EQ(got.error(), c.error) << c.relative;
  }
  // The refused deletions must have left their targets in place.
  EXPECT_TRUE(fs::exists(repo.at("notes.txt")));
  EXPECT_TRUE(fs::exists(repo.outside / "secret.txt"));
  EXPECT_TRUE(fs::exists(repo.at(".git/config")));

  TempDir plain;
  write_file(plain.path / "a.txt", "x");
  auto not_git = delete_workspace_file(plain.path.string(), "a.txt");
  ASSERT_FALSE(not_git);
  EXPECT_EQ(not_git.error(), "attach a Git workspace before using workspace capabilities");
}

TEST(DeleteWorkspaceFile, AGlobOrATrackedLinkNeverVouchesForAnUntrackedFile) {
  Repo repo;
  // An untracked file whose name is a glob matching tracked files.
  write_file(repo.at("docs/*.md"), "untracked glob name\n");
  // A tracked link to an untracked file.
  write_file(repo.at("target.txt"), "untracked target\n");
  // Git tracks the link itself and not the file it leads to, which is what makes the two answers
  // differ.
  fs::create_symlink("target.txt", repo.at("tracked_link"));
  git(repo.root, {"add", "tracked_link"});
  git(repo.root, {"commit", "-q", "-m", "link"});

  // Taken as a pattern, this name would match the tracked docs/guide.md and so seem tracked. The
  // lookup must therefore treat it as a literal name.
  auto glob = delete_workspace_file(repo.r(), "docs/*.md");
  ASSERT_FALSE(glob);
  EXPECT_EQ(glob.error(), kTrackedOnly);
  EXPECT_TRUE(fs::exists(repo.at("docs/*.md")));
  EXPECT_TRUE(fs::exists(repo.at("docs/guide.md")));

  // The path resolves to target.txt, and that file must be tracked; the tracked link does not
  // speak for it.
  auto link = delete_workspace_file(repo.r(), "tracked_link");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), kTrackedOnly);
  EXPECT_TRUE(fs::exists(repo.at("target.txt")));
}

TEST(DeleteWorkspaceFile, NonAsciiTrackedNamesGo) {
  Repo repo;
  // By default Git prints such names quoted with octal escapes, so a check that compared that
  // output with the plain name would take this file for untracked.
  write_file(repo.at("grüße ü.txt"), "x\n");
  git(repo.root, {"add", "grüße ü.txt"});
  git(repo.root, {"commit", "-q", "-m", "umlaut"});
  ASSERT_TRUE(delete_workspace_file(repo.r(), "grüße ü.txt"));
  EXPECT_FALSE(fs::exists(repo.at("grüße ü.txt")));
}

// ---- list ------------------------------------------------------------------

TEST(ListWorkspaceFiles, WalksTheRootSkippingNamedFoldersAndLeavingNothing) {
  Repo repo;
  // The folder names are skipped at any depth, so each one is placed at the root and again two
  // levels down.
  for (const char* skipped : {"node_modules", "dist", "build", ".next", "target", ".turbo"}) {
    write_file(repo.at(std::string(skipped) + "/hidden.txt"), "x");
    write_file(repo.at(std::string("deep/er/") + skipped + "/hidden.txt"), "x");
  }
  // The skip compares case exactly and applies to folders only, so both this folder and the file
  // named build below are listed.
  write_file(repo.at("Build/seen.txt"), "walked: case differs");
  write_file(repo.at("lib/build"), "a file named build");
  write_file(repo.at("deep/er/kept.txt"), "x");
  ::mkfifo(repo.at("fifo").c_str(), 0600);
  // A link back to the root: a walk that followed it without noticing would go round and list the
  // same files again.
  fs::create_symlink(".", repo.at("loop"));
  fs::create_symlink("src", repo.at("src_link"));

  auto got = list_workspace_files(repo.r());
  ASSERT_TRUE(got) << got.error();
  // The link to a file is listed, but the dangling link, the fifo and the contents of the linked
  // outside folder are not. The order ignores case, which puts README.md between out_file and src.
  std::vector<std::string> want = {"Build/seen.txt", "deep/er/kept.txt", "docs/guide.md", "lib/build",
                                   "out_file",       "README.md",        "src/main.ts"};
  // The walk reaches src once, through src or through src_link, whichever comes first.
  std::vector<std::string> paths = *got;
  // Both spellings sort last, so replacing the name afterwards does not disturb the expected
  // order.
  std::replace(paths.begin(), paths.end(), std::string("src_link/main.ts"), std::string("src/main.ts"));
  EXPECT_EQ(paths, want);
}

TEST(ListWorkspaceFiles, StopsAt500) {
  TempDir dir;
  // The 600 files are spread over seven folders of about 86 each, so the stop at 500 must count
  // across folders and not within one.
  for (int i = 0; i < 600; ++i) write_file(dir.path / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i)), "");
  auto got = list_workspace_files(dir.path.string());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->size(), 500u);
}

TEST(ListWorkspaceFiles, SortsByLowerCaseAndKeepsTheWalkOrderOfEqualForms) {
  TempDir dir;
  for (const char* name : {"B.txt", "a.txt", "X.txt", "x.txt", "c/d.txt", "C.txt"}) write_file(dir.path / name, "");
  auto got = list_workspace_files(dir.path.string());
  ASSERT_TRUE(got) << got.error();
  // The walk's order of X.txt and x.txt is the order the folder returns them.
  std::vector<std::string> walk;
  // X.txt and x.txt are equal in lower case, so a stable sort leaves them as the folder returned
  // them. That order depends on the file system and is read here instead of being assumed.
  DIR* d = ::opendir(dir.path.c_str());
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "X.txt" || n == "x.txt") walk.push_back(n);
  }
  ::closedir(d);
  // C.txt comes before c/d.txt because "." sorts just before "/" once both begin with a lower-case
  // c.
  std::vector<std::string> want = {"a.txt", "B.txt", "C.txt", "c/d.txt", walk[0], walk[1]};
  EXPECT_EQ(*got, want);
}

TEST(ListWorkspaceFiles, Failures) {
  TempDir dir;
  auto missing = list_workspace_files((dir.path / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "workspace is not a directory: " + (dir.path / "none").string());
  write_file(dir.path / "file.txt", "");
  // A root that exists but is a file gets the same message as a missing one.
  auto file = list_workspace_files((dir.path / "file.txt").string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "workspace is not a directory: " + (dir.path / "file.txt").string());
}

TEST(ListWorkspaceFiles, OneUnreadableFolderFailsTheWholeListing) {
  // Permission bits do not stop the superuser, so the locked folder would be readable there. When
  // the helper has run the test without those rights, only its outcome is checked and the rest is
  // skipped.
  if (auto passed = rerun_unprivileged()) {
    EXPECT_TRUE(*passed);
    return;
  }
  TempDir dir;
  write_file(dir.path / "a.txt", "");
  fs::create_directories(dir.path / "locked");
  fs::permissions(dir.path / "locked", fs::perms::none);
  auto locked = list_workspace_files(dir.path.string());
  ASSERT_FALSE(locked);
  // The readable a.txt is not returned as a partial result.
  EXPECT_EQ(locked.error(), "could not read workspace: Permission denied");
}

TEST(ListWorkspaceFiles, InvalidUtf8NamesAreReplaced) {
  TempDir dir;
  write_file(dir.path / "caf\xE9.txt", "");
  auto got = list_workspace_files(dir.path.string());
  ASSERT_TRUE(got) << got.error();
  // The single bad byte becomes U+FFFD, so the listed text is no longer the name on disk.
  EXPECT_EQ(*got, std::vector<std::string>{"caf\xEF\xBF\xBD.txt"});
}

// ---- argument readers ------------------------------------------------------

TEST(ArgumentReaders, TakeTextsUnchanged) {
  const std::string rel_error = "capability argument 'relative' must be a non-empty string";
  // Blanks around the text are kept, and a text made only of visible characters and blanks is not
  // trimmed.
  EXPECT_EQ(*required_text_argument(json{{"relative", " a "}}, "relative"), " a ");
  // The array and the bare string both contain the word "relative" without being objects, so a
  // lookup that merely searched for the value would be fooled. A key that holds null counts as
  // missing.
  for (const json& bad : {json{{"relative", ""}}, json{{"relative", 5}}, json::object(), json::array({"relative"}),
                          json("relative"), json(nullptr), json{{"relative", nullptr}}}) {
    auto got = required_text_argument(bad, "relative");
    ASSERT_FALSE(got) << bad.dump();
    EXPECT_EQ(got.error(), rel_error);
  }
  // The message names the key that was asked for.
  EXPECT_EQ(required_text_argument(json::object(), "command").error(),
            "capability argument 'command' must be a non-empty string");
  // Empty content is valid, since it makes or leaves an empty file, whereas the reader above
  // refuses empty text.
  EXPECT_EQ(*content_argument(json{{"content", ""}}), "");
  EXPECT_EQ(*content_argument(json{{"content", "x\n"}}), "x\n");
  for (const json& bad : {json{{"content", 1}}, json::object(), json("content"), json{{"content", nullptr}}}) {
    auto got = content_argument(bad);
    ASSERT_FALSE(got) << bad.dump();
    EXPECT_EQ(got.error(), "capability argument 'content' must be a string");
  }
}

}  // namespace
}  // namespace lq
