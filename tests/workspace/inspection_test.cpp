/*
 * Runs the workspace inspection, Git lookup, preparation and check functions against real
 * temporary folders and compares their answers, error texts included, with exact expected values.
 * Inspection and the choice of a check's command are driven by tables, where each row lists the
 * files to create and the answer to expect. The other tests start child processes, mostly small
 * shell scripts that stand in for package managers and echo their arguments and folder. PATH and
 * the list of Git candidates are process-wide state, so tests change them through scoped objects
 * whose destructors put them back, and the order in which those objects are declared matters.
 */
#include "workspace/inspection.h"

#include <sys/stat.h>

#include "fixture.h"
#include "workspace/checks.h"
#include "workspace/preparation.h"

namespace lq {
namespace {

using namespace lq::test;

// Restores the real Git candidates after a test that replaced them.
struct Candidates {
  // The list is replaced for the whole process, so the object must outlive the calls under test.
  // Objects must not be nested: the inner destructor sets nullopt, which brings back the real
  // candidates and not the outer list.
  explicit Candidates(std::vector<std::string> c) { testing_hooks::set_git_candidates(std::move(c)); }
  ~Candidates() { testing_hooks::set_git_candidates(std::nullopt); }
};

struct InspectCase {
  std::string what;
  // The content "<dir>" is reserved, so a row cannot create a file holding exactly that text.
  std::vector<std::pair<std::string, std::string>> files;  // name -> content ("<dir>" makes a folder)
  // Compared as text, so key order and spacing count. Upper-case GIT must appear only where the
  // machine's answer belongs, since each occurrence is replaced; error rows are compared without
  // replacement.
  std::string want;  // the record as JSON with "GIT" for the machine's git_available, or "!" + the error
};
// googletest finds this by argument-dependent lookup and prints the row's description in place of
// a dump of the struct's bytes.
void PrintTo(const InspectCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.what); }

// The instantiated suite is called Table/Inspect, so the plain TEST(Inspect, ...) further down,
// which has a different fixture class, forms a separate suite and does not clash with it.
class Inspect : public ::testing::TestWithParam<InspectCase> {};

TEST_P(Inspect, AnswersTheRecordOrTheError) {
  TempDir dir;
  for (const auto& [name, content] : GetParam().files) {
    if (content == "<dir>") {
      fs::create_directories(dir.path / name);
    } else {
      write_file(dir.path / name, content);
    }
  }
  auto got = inspect_workspace(dir.path.string());
  std::string want = GetParam().want;
  // Only a leading "!" marks an error row: "!could not read package.json: Is a directory" expects
  // the error text from the second character on.
  if (want.rfind("!", 0) == 0) {
    // The streamed text is evaluated only when the assertion fails, that is when got holds a
    // value, so *got is not read from an error. The reverse holds for got.error() in the success
    // branch.
    ASSERT_FALSE(got) << GetParam().what << ": " << json(*got).dump();
    EXPECT_EQ(got.error(), want.substr(1)) << GetParam().what;
    return;
  }
  ASSERT_TRUE(got) << GetParam().what << ": " << got.error();
  // Asking the locator itself lets the table hold on machines with and without Git.
  const std::string available = locate_git() ? "true" : "false";
  // Each search restarts at the beginning and the loop still ends, because neither "true" nor
  // "false" contains GIT. The match is case-sensitive, so the keys stay intact:
  // "git_available":GIT,"git":false becomes "git_available":true,"git":false.
  for (auto at = want.find("GIT"); at != std::string::npos; at = want.find("GIT")) want.replace(at, 3, available);
  EXPECT_EQ(json(*got).dump(), want) << GetParam().what;
}

// The names are deliberately out of order and include dev, which is not a check, so one input
// shows both the sorting (build, dev, test) and the filtering (build, test).
const std::string kScripts = R"({"scripts":{"test":"t","dev":"d","build":"b"}})";

// Unparsable JSON still yields a project type with empty scripts, while bytes that are not UTF-8
// are an error. Sorting is by byte, so "Zed" (Z is 0x5A) precedes "check" (c is 0x63). The UTF-16
// row passes the length 6 because the literal contains zero bytes that would otherwise cut it
// short. Type and manager are decided separately: package.json beside Cargo.toml gives a
// JavaScript type but Cargo as manager. The index in each generated name keeps names unique even
// if two descriptions differ only in punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, Inspect,
    ::testing::Values(
        InspectCase{"empty folder", {},
                    R"({"project_type":null,"package_manager":null,"git_available":GIT,"git":false,"entry_count":0,"scripts":[],"checks":[]})"},
        InspectCase{"scripts sorted, checks filtered", {{"package.json", kScripts}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":1,"scripts":["build","dev","test"],"checks":["build","test"]})"},
        InspectCase{"a name twice counts once, byte order",
                    {{"package.json", R"({"scripts":{"lint":"a","Zed":"z","lint":"b","check":"c","typecheck":"t"}})"}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":1,"scripts":["Zed","check","lint","typecheck"],"checks":["check","lint","typecheck"]})"},
        InspectCase{"byte-order mark makes invalid JSON", {{"package.json", "\xEF\xBB\xBF" + kScripts}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":1,"scripts":[],"checks":[]})"},
        InspectCase{"a comment makes invalid JSON", {{"package.json", "// c\n" + kScripts}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":1,"scripts":[],"checks":[]})"},
        InspectCase{"scripts as a list", {{"package.json", R"({"scripts":["build"]})"}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":1,"scripts":[],"checks":[]})"},
        InspectCase{"scripts as text", {{"package.json", R"({"scripts":"build"})"}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":1,"scripts":[],"checks":[]})"},
        InspectCase{"top level not an object", {{"package.json", R"([1,2])"}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":1,"scripts":[],"checks":[]})"},
        InspectCase{"check names are exact",
                    {{"package.json", R"({"scripts":{"Typecheck":"","typecheck:watch":"","test":""}})"}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":1,"scripts":["Typecheck","test","typecheck:watch"],"checks":["test"]})"},
        InspectCase{"UTF-16 package.json", {{"package.json", std::string("\xFF\xFE{\0}\0", 6)}},
                    "!could not read package.json: stream did not contain valid UTF-8"},
        InspectCase{"a folder named package.json", {{"package.json", "<dir>"}},
                    "!could not read package.json: Is a directory"},
        InspectCase{"vite config", {{"package.json", "{}"}, {"vite.config.ts", ""}},
                    R"({"project_type":"Vite / JavaScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":2,"scripts":[],"checks":[]})"},
        InspectCase{"vite config under another name", {{"package.json", "{}"}, {"vite.config.mjs", ""}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":2,"scripts":[],"checks":[]})"},
        InspectCase{"pnpm before yarn", {{"pnpm-lock.yaml", ""}, {"yarn.lock", ""}},
                    R"({"project_type":null,"package_manager":"pnpm","git_available":GIT,"git":false,"entry_count":2,"scripts":[],"checks":[]})"},
        InspectCase{"only bun.lockb", {{"bun.lockb", ""}},
                    R"({"project_type":null,"package_manager":"Bun","git_available":GIT,"git":false,"entry_count":1,"scripts":[],"checks":[]})"},
        InspectCase{"bun.lockb and package.json", {{"bun.lockb", ""}, {"package.json", "{}"}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"Bun","git_available":GIT,"git":false,"entry_count":2,"scripts":[],"checks":[]})"},
        InspectCase{"npm lock", {{"package-lock.json", ""}, {"package.json", "{}"}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"npm","git_available":GIT,"git":false,"entry_count":2,"scripts":[],"checks":[]})"},
        InspectCase{"only Cargo.toml", {{"Cargo.toml", ""}},
                    R"({"project_type":"Rust","package_manager":"Cargo","git_available":GIT,"git":false,"entry_count":1,"scripts":[],"checks":[]})"},
        InspectCase{"package.json and Cargo.toml without a lock", {{"Cargo.toml", ""}, {"package.json", "{}"}},
                    R"({"project_type":"JavaScript / TypeScript","package_manager":"Cargo","git_available":GIT,"git":false,"entry_count":2,"scripts":[],"checks":[]})"},
        InspectCase{"requirements.txt", {{"requirements.txt", ""}},
                    R"({"project_type":"Python","package_manager":null,"git_available":GIT,"git":false,"entry_count":1,"scripts":[],"checks":[]})"},
        InspectCase{"pyproject.toml", {{"pyproject.toml", ""}},
                    R"({"project_type":"Python","package_manager":null,"git_available":GIT,"git":false,"entry_count":1,"scripts":[],"checks":[]})"},
        InspectCase{"names are exact", {{"Package.json", "{}"}, {"cargo.toml", ""}},
                    R"({"project_type":null,"package_manager":null,"git_available":GIT,"git":false,"entry_count":2,"scripts":[],"checks":[]})"},
        InspectCase{"a .git file (linked work tree) and hidden entries", {{".git", "gitdir: /elsewhere\n"}, {".env", ""}, {"src", "<dir>"}},
                    R"({"project_type":null,"package_manager":null,"git_available":GIT,"git":true,"entry_count":3,"scripts":[],"checks":[]})"},
        InspectCase{"a name that is not UTF-8 is not counted", {{"caf\xE9", ""}, {"ok", ""}},
                    R"({"project_type":null,"package_manager":null,"git_available":GIT,"git":false,"entry_count":1,"scripts":[],"checks":[]})"}),
    [](const auto& i) { return test::test_name(i.param.what, i.index); });

TEST(Inspect, AMissingRootAndAFifoNamedPackageJson) {
  TempDir dir;
  auto missing = inspect_workspace((dir.path / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "workspace is not a directory: " + (dir.path / "none").string());
  // A FIFO never holds the inspection.
  ::mkfifo((dir.path / "package.json").c_str(), 0600);
  // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would wait
  // forever. A regression here shows up as a hanging test, not as a failed comparison.
  auto fifo = inspect_workspace(dir.path.string());
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error(), "could not read package.json: not a regular file");
}

TEST(GitLocator, TriesTheCandidatesInOrder) {
  TempDir dir;
  // This candidate exists and can be started but exits with 1, so being executable is not enough
  // to be chosen.
  make_executable(dir.path / "broken-git", "#!/bin/sh\nexit 1\n");
  {
    // The braces end the object's life, which restores the real candidates before git_candidates()
    // is checked below. The expected answer needs a working /usr/bin/git on the machine.
    Candidates c({(dir.path / "broken-git").string(), (dir.path / "absent-git").string(), "/usr/bin/git"});
    EXPECT_EQ(locate_git(), "/usr/bin/git");
  }
  {
    Candidates c({(dir.path / "broken-git").string(), (dir.path / "absent-git").string()});
    EXPECT_EQ(locate_git(), std::nullopt);
    // Having no usable Git is a fact in the record, not an error of the inspection.
    auto got = inspect_workspace(dir.path.string());
    ASSERT_TRUE(got) << got.error();
    EXPECT_FALSE(got->git_available);
  }
  // The real candidates: PATH's git first, then the usual install folders.
  EXPECT_EQ(git_candidates(), (std::vector<std::string>{"git", "/usr/bin/git", "/usr/local/bin/git"}));
  {
    // The bare name "git" cannot be resolved with this PATH, so the search moves on to the second
    // candidate.
    PathOnly nothing("/nonexistent");
    EXPECT_EQ(locate_git(), "/usr/bin/git");  // found in the install folder without PATH
  }
}

// ---- preparation -----------------------------------------------------------

// Fake package managers that print what they were asked and where.
struct FakeTools {
  // Must be declared before path, whose initializer reads bin.path. Destruction runs in reverse,
  // so PATH is restored before the folder is deleted.
  TempDir bin;
  PathPrefix path{bin.path};
  FakeTools() {
    // npm is left out: tests that need it add their own script, and the rest of PATH stays
    // reachable, so the real git is still found.
    for (const char* tool : {"pnpm", "yarn", "bun", "cargo"}) {
      // The script echoes its name, its arguments and the last part of its working folder, so
      // "pnpm install" run in the fixture root prints "pnpm install in app".
      make_executable(bin.path / tool, std::string("#!/bin/sh\necho \"") + tool + " $* in $(basename \"$PWD\")\"\n");
    }
  }
  // Writing an existing name replaces the script, which lets one test change a tool's behaviour
  // between calls.
  void add(const std::string& name, const std::string& script) { make_executable(bin.path / name, script); }
};

TEST(Prepare, ARepositoryWithAPnpmLockRunsOnlyTheInstall) {
  FakeTools tools;
  Repo repo;
  // An empty lock file is enough: its name selects pnpm, even without a package.json.
  write_file(repo.at("pnpm-lock.yaml"), "");
  auto got = prepare_workspace(repo.r());
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->git_initialized);
  EXPECT_TRUE(got->dependencies_installed);
  // The exact match also shows that no Git step added a line and that the trailing newline was
  // removed.
  EXPECT_EQ(got->output, "pnpm install in app");
  EXPECT_TRUE(got->inspection.git);
}

TEST(Prepare, ANewFolderGetsARepositoryAndTheLineGitPrinted) {
  // No Repo is built here to do this, and the user's Git configuration could otherwise affect the
  // init. The variables stay set for the rest of the process.
  isolate_git();
  TempDir dir;
  auto got = prepare_workspace(dir.path.string());
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->git_initialized);
  EXPECT_FALSE(got->dependencies_installed);
  EXPECT_TRUE(got->inspection.git);
  // The one entry is the new .git folder, so the inspection reflects the state after the init.
  EXPECT_EQ(got->inspection.entry_count, 1u);
  // TempDir stores a canonical path, so this comparison does not break where the temporary folder
  // is reached through a link.
  EXPECT_EQ(got->output, "Initialized empty Git repository in " + dir.path.string() + "/.git/");
  EXPECT_TRUE(fs::is_directory(dir.path / ".git"));
  // The expected prefix is exactly 30 characters long, so this pins only which keys come first.
  EXPECT_EQ(json(*got).dump().substr(0, 30), R"({"inspection":{"project_type":)");
}

TEST(Prepare, CargoChecksAndPythonHasNoStep) {
  FakeTools tools;
  Repo cargo;
  write_file(cargo.at("Cargo.toml"), "");
  auto c = prepare_workspace(cargo.r());
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->output, "cargo check in app");
  EXPECT_TRUE(c->dependencies_installed);

  // A Python project is recognised but has no install step, so success comes with the flag false
  // and no output.
  Repo python;
  write_file(python.at("requirements.txt"), "");
  auto p = prepare_workspace(python.r());
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->dependencies_installed);
  EXPECT_EQ(p->output, "");
}

TEST(Prepare, DependencyFailuresAndSilence) {
  FakeTools tools;
  Repo repo;
  write_file(repo.at("package.json"), "{}");
  tools.add("npm", "#!/bin/sh\necho '  out  '\necho err >&2\nexit 3\n");
  auto failed = prepare_workspace(repo.r());
  ASSERT_FALSE(failed);
  // Each stream is trimmed before they are joined by a newline: "  out  \n" and "err\n" give
  // "out\nerr". Trimming only the joined text would leave the spaces after "out".
  EXPECT_EQ(failed.error(), "npm dependency preparation failed: out\nerr");

  tools.add("npm", "#!/bin/sh\nexit 3\n");
  // With both streams empty the message keeps its prefix and ends in a colon and a space.
  EXPECT_EQ(prepare_workspace(repo.r()).error(), "npm dependency preparation failed: ");

  tools.add("npm", "#!/bin/sh\necho only-err >&2\n");
  auto ok = prepare_workspace(repo.r());
  ASSERT_TRUE(ok) << ok.error();
  // An empty stdout adds no blank line before the stderr text.
  EXPECT_EQ(ok->output, "only-err");

  tools.add("npm", "#!/bin/sh\nexit 0\n");
  auto silent = prepare_workspace(repo.r());
  ASSERT_TRUE(silent) << silent.error();
  // The flag follows the exit code, not whether the tool printed anything.
  EXPECT_TRUE(silent->dependencies_installed);
  EXPECT_EQ(silent->output, "");
}

TEST(Prepare, AMissingProgramCannotStart) {
  Repo repo;
  write_file(repo.at("package.json"), "{}");
  // Must come after the Repo, whose constructor runs git through PATH. The preparation itself gets
  // past its Git step thanks to the install folder candidates, so npm is the first program that
  // cannot start.
  PathOnly nothing("/nonexistent");
  auto got = prepare_workspace(repo.r());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "could not start npm: No such file or directory");
}

TEST(Prepare, WithoutGitItSaysHowToInstallAndDoesNothing) {
  TempDir dir;
  write_file(dir.path / "package.json", "{}");
  // The folder has a package.json, so an error about Git and not npm shows that Git is looked for
  // first.
  Candidates none({(dir.path / "absent-git").string()});
  auto got = prepare_workspace(dir.path.string());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "Git is not installed. Install it with your package manager (for example: sudo apt-get install git), then "
            "prepare again.");
  EXPECT_FALSE(fs::exists(dir.path / ".git"));
}

TEST(Prepare, AMissingRoot) {
  TempDir dir;
  EXPECT_EQ(prepare_workspace((dir.path / "none").string()).error(),
            "workspace is not a directory: " + (dir.path / "none").string());
}

// ---- checks ----------------------------------------------------------------

struct CheckCase {
  std::string what;
  // Names of empty files to create; "Cargo.toml/" with the slash is the one special entry and
  // creates a folder.
  std::vector<std::string> files;
  std::string check;
  std::string program;
  std::vector<std::string> args;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.what); }

class CheckChoice : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckChoice, PicksProgramAndArguments) {
  TempDir dir;
  for (const auto& f : GetParam().files) {
    if (f == "Cargo.toml/") {
      fs::create_directories(dir.path / "Cargo.toml");
    } else {
      write_file(dir.path / f, "");
    }
  }
  CheckCommand got = check_command(dir.path.string(), GetParam().check);
  EXPECT_EQ(got.program, GetParam().program) << GetParam().what;
  EXPECT_EQ(got.args, GetParam().args) << GetParam().what;
}

// A package.json always leads to npm run with the check's own name. With only a Cargo.toml, build
// maps to cargo build and the other three to cargo check. With neither file npm is still chosen,
// but typecheck becomes npm run check. The folder row shows that the marker must be a file, since
// it falls back to npm.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckChoice,
    ::testing::Values(CheckCase{"cargo only: test is cargo check", {"Cargo.toml"}, "test", "cargo", {"check"}},
                      CheckCase{"cargo only: typecheck", {"Cargo.toml"}, "typecheck", "cargo", {"check"}},
                      CheckCase{"cargo only: lint", {"Cargo.toml"}, "lint", "cargo", {"check"}},
                      CheckCase{"cargo only: build", {"Cargo.toml"}, "build", "cargo", {"build"}},
                      CheckCase{"both files: npm", {"Cargo.toml", "package.json"}, "test", "npm", {"run", "test"}},
                      CheckCase{"both files: typecheck", {"Cargo.toml", "package.json"}, "typecheck", "npm",
                                {"run", "typecheck"}},
                      CheckCase{"neither: typecheck runs check", {}, "typecheck", "npm", {"run", "check"}},
                      CheckCase{"neither: lint", {}, "lint", "npm", {"run", "lint"}},
                      CheckCase{"a folder named Cargo.toml is no file", {"Cargo.toml/"}, "build", "npm",
                                {"run", "build"}}),
    [](const auto& i) { return test::test_name(i.param.what, i.index); });

TEST(Checks, TheNameTestComesBeforeTheRootTest) {
  // The root does not exist either, so getting the name error proves the order. The names also
  // show an exact match: "Build" is not lower-cased and "test " is not trimmed.
  for (const char* name : {"Build", "format", "test ", ""}) {
    auto got = run_workspace_check("/nonexistent/root", name);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), std::string("check is not allowed: ") + name);
  }
  auto missing = run_workspace_check("/nonexistent/root", "test");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "workspace is not a directory: /nonexistent/root");
}

TEST(Checks, AnswersExitCodeAndWholeOutput) {
  FakeTools tools;
  TempDir dir;
  write_file(dir.path / "Cargo.toml", "");
  auto cargo = run_workspace_check(dir.path.string(), "test");
  ASSERT_TRUE(cargo) << cargo.error();
  // Inside the raw string \n is a backslash and an n, the JSON escape of the newline. That newline
  // is kept, unlike in the preparation's output.
  EXPECT_EQ(json(*cargo).dump(), R"({"check":"test","exit_code":0,"stdout":"cargo check in )" +
                                     dir.path.filename().string() + R"(\n","stderr":""})");

  TempDir npm_dir;
  write_file(npm_dir.path / "package.json", "{}");
  // The shell's printf turns \377 into the single byte 0xFF, which is not valid UTF-8; the
  // expected text below has U+FFFD (EF BF BD) in its place.
  tools.add("npm", "#!/bin/sh\nprintf 'ran %s\\n\\n\\n' \"$*\"\nprintf 'bad \\377 byte\\n' >&2\nexit 1\n");
  auto failed = run_workspace_check(npm_dir.path.string(), "lint");
  // A check that ran and exited with 1 is still a value holding that code; only a check that could
  // not be run is an error.
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(failed->check, "lint");
  EXPECT_EQ(failed->exit_code, 1);
  EXPECT_EQ(failed->out, "ran run lint\n\n\n");
  EXPECT_EQ(failed->err, "bad \xEF\xBF\xBD byte\n");
}

TEST(Checks, NpmMissing) {
  TempDir dir;
  // The empty folder selects npm run build, and with no npm on PATH the start itself fails, so
  // there is no exit code to report.
  PathOnly nothing("/nonexistent");
  auto got = run_workspace_check(dir.path.string(), "build");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "could not start npm: No such file or directory");
}

}  // namespace
}  // namespace lq
