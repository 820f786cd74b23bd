/*
 * Covers the path of a command text from parsing to its result: splitting into tokens, the
 * forbidden shell tokens, the timeout clamp, and then real runs in a repository. A text that
 * exactly equals a fixed Git query runs without approval; any other text first needs a captured
 * and approved baseline, and only then are its tokens judged. Running commands are listed in a
 * shared registry by request id, which is how a cancel from another thread finds them and how a
 * duplicate id is refused. Timeouts and cancels come back as normal results with flags set, not as
 * errors. The last test covers the narrower terminal entry point, which has its own rules.
 */
#include "workspace/command_runner.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "fixture.h"
#include "workspace/authority.h"
#include "framework/text.h"

namespace lq {
namespace {

using namespace lq::test;
using namespace std::chrono_literals;

const std::string kNoGit = "attach a Git workspace before running terminal commands";

// ---- pure rules ------------------------------------------------------------

struct SplitCase {
  std::string text;
  std::vector<std::string> tokens;  // empty: the error below
  std::string error;
};
// GoogleTest finds this overload by argument lookup and prints the case text on failure instead of
// the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, TokenizesLikeTheRunner) {
  auto got = split_command_line(GetParam().text);
  // A filled error decides the case; the tokens are then left empty and not compared.
  if (!GetParam().error.empty()) {
    ASSERT_FALSE(got) << GetParam().text;
    EXPECT_EQ(got.error(), GetParam().error);
  } else {
    ASSERT_TRUE(got) << GetParam().text << ": " << got.error();
    EXPECT_EQ(*got, GetParam().tokens) << GetParam().text;
  }
}

// Quotes join the text around them, so a"b c"d is one token, and an empty pair adds no token. A
// backslash is an ordinary character: in a\b \" it does not protect the quote, which therefore
// stays open. No-break and ideographic spaces separate like ASCII blanks. Those literals are
// written in pieces because a hex escape would otherwise swallow the following letter b as another
// digit.
INSTANTIATE_TEST_SUITE_P(
    Table, Split,
    ::testing::Values(SplitCase{"npm run build", {"npm", "run", "build"}, ""},
                      SplitCase{"a\"b c\"d", {"ab cd"}, ""}, SplitCase{"prog \"\"", {"prog"}, ""},
                      SplitCase{"prog '' x", {"prog", "x"}, ""}, SplitCase{"'say \"hi\"'", {"say \"hi\""}, ""},
                      SplitCase{"\"it's\"", {"it's"}, ""}, SplitCase{"a\\b \\\"", {}, "command has an unterminated quote"},
                      SplitCase{"a\\b c\\", {"a\\b", "c\\"}, ""}, SplitCase{"  a \t b\n", {"a", "b"}, ""},
                      SplitCase{"a\xC2\xA0" "b\xE3\x80\x80" "c", {"a", "b", "c"}, ""},
                      SplitCase{"a & b", {"a", "&", "b"}, ""}, SplitCase{"''", {}, "command is empty"},
                      SplitCase{"", {}, "command is empty"}, SplitCase{"   ", {}, "command is empty"},
                      SplitCase{"\"abc", {}, "command has an unterminated quote"},
                      SplitCase{"a 'b", {}, "command has an unterminated quote"},
                      SplitCase{"é \"ü ö\"", {"é", "ü ö"}, ""}),
    [](const auto& i) { return test::test_name(i.param.text, i.index); });

struct TokenCase {
  std::string text;
  std::string token;  // empty: none
};
void PrintTo(const TokenCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class Forbidden : public ::testing::TestWithParam<TokenCase> {};

// The order is that of the checker's own list, not of positions in the text.
TEST_P(Forbidden, NamesTheFirstTokenInTheFixedOrder) {
  auto got = first_forbidden_token(GetParam().text);
  if (GetParam().token.empty()) {
    EXPECT_FALSE(got) << GetParam().text;
  } else {
    ASSERT_TRUE(got) << GetParam().text;
    EXPECT_EQ(*got, GetParam().token) << GetParam().text;
  }
}

// "a | b && c" reports && although | comes first in the text, and "a ; b | c" reports | although ;
// comes first. Longer tokens must be tried before their own prefix, or "a || b" would be reported
// as |. Quotes do not hide a token, as "echo '|'" shows. A single & and a plain $HOME are let
// through, since they reach the program as ordinary text.
INSTANTIATE_TEST_SUITE_P(Table, Forbidden,
                         ::testing::Values(TokenCase{"a | b && c", "&&"}, TokenCase{"a || b", "||"},
                                           TokenCase{"a | b", "|"}, TokenCase{"a; b", ";"}, TokenCase{"a > f", ">"},
                                           TokenCase{"a >> f", ">"}, TokenCase{"a < f", "<"},
                                           TokenCase{"a `b`", "`"}, TokenCase{"echo $(id)", "$("},
                                           TokenCase{"echo '|'", "|"}, TokenCase{"a ; b | c", "|"},
                                           TokenCase{"echo $HOME", ""}, TokenCase{"a & b", ""},
                                           TokenCase{"git status", ""}),
    [](const auto& i) { return test::test_name(i.param.text, i.index); });

TEST(Runner, TimeoutClampAndQueries) {
  // Values are pulled into 1000 to 600000 ms; both limits themselves stay as they are, and a
  // timeout of 0 means one second rather than none.
  EXPECT_EQ(clamp_timeout_ms(0), 1000u);
  EXPECT_EQ(clamp_timeout_ms(999), 1000u);
  EXPECT_EQ(clamp_timeout_ms(1000), 1000u);
  EXPECT_EQ(clamp_timeout_ms(5000), 5000u);
  EXPECT_EQ(clamp_timeout_ms(600000), 600000u);
  EXPECT_EQ(clamp_timeout_ms(600001), 600000u);
  EXPECT_EQ(clamp_timeout_ms(UINT64_MAX), 600000u);
  ASSERT_TRUE(find_git_query("git status"));
  // The stored arguments can differ from the typed text: "git status" runs with --short added.
  // Lookup compares the typed text exactly, so another case, a doubled space or even the literal
  // "git status --short" is not a query.
  EXPECT_EQ(find_git_query("git status")->args, (std::vector<std::string>{"status", "--short"}));
  EXPECT_EQ(find_git_query("git log --oneline -10")->args, (std::vector<std::string>{"log", "--oneline", "-10"}));
  EXPECT_FALSE(find_git_query("git  status"));
  EXPECT_FALSE(find_git_query("Git status"));
  EXPECT_FALSE(find_git_query("git status --short"));
}

TEST(Runner, DecodesAndCutsByCharacters) {
  std::string many;
  for (int i = 0; i < 300000; ++i) many += "é";
  // There are more two-byte characters here than the limit allows, so the cut falls inside them
  // and the bad byte at the end is dropped with the rest. A cut by bytes would keep only half as
  // many characters.
  std::string cut = decode_and_cut(many + "\xFF");
  EXPECT_EQ(text::char_count(cut), kStreamCharLimit);
  EXPECT_EQ(cut.size(), kStreamCharLimit * 2);
  // A byte that is not valid UTF-8 becomes U+FFFD, which takes three bytes.
  EXPECT_EQ(decode_and_cut("a\xFF"), "a\xEF\xBF\xBD");
}

// ---- runs ------------------------------------------------------------------

struct ApprovedRepo : Repo {
  // Capture has to come before approval. EXPECT is used because the ASSERT macros return from the
  // function, which a constructor does not allow.
  ApprovedRepo() {
    EXPECT_TRUE(capture_workspace_baseline(r()));
    EXPECT_TRUE(approve_workspace_agent_mutations(r()));
  }
};

// Polls the registry until the id appears or the limit passes. Tests call this before a cancel or
// a duplicate run, since both depend on the first command being registered already. A failed
// registry access counts as not registered and is tried again.
bool wait_registered(const std::string& id, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (command_registry().with([&](CommandRegistry& r) { return r.count(id) > 0; }).value_or(false)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Reads the state letter from a line such as "123 (sleep) S 1". The program name may itself hold
// spaces or brackets, so the search starts from the last ")" and the letter sits two characters
// after it. Zombie (Z) and dead (X) count as gone, because a killed process can stay listed until
// its parent collects it. Text too short to hold a state also counts as gone.
bool process_alive(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

TEST(Runner, ATrimmedGitQueryRunsWithoutApproval) {
  Repo repo;
  write_file(repo.at("README.md"), "changed\n");
  // Blanks around the text are trimmed before the query lookup, and the result reports the trimmed
  // form.
  auto got = run_workspace_command(repo.r(), " \t git status \n", "q-1", 5000);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->command, "git status");
  EXPECT_EQ(got->out, " M README.md\n?? dangling\n?? out_dir\n?? out_file\n");
  EXPECT_EQ(got->exit_code, 0);
  EXPECT_FALSE(got->timed_out);
  EXPECT_FALSE(got->cancelled);
  auto log = run_workspace_command(repo.r(), "git log --oneline -10", "q-2", 5000);
  ASSERT_TRUE(log) << log.error();
  EXPECT_NE(log->out.find(" fixture\n"), std::string::npos);
  auto j = json(*got);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // The expected order is not alphabetical, so this also fixes the order in which the result's
  // fields are written.
  EXPECT_EQ(keys, (std::vector<std::string>{"command", "exit_code", "stdout", "stderr", "timed_out", "cancelled",
                                            "duration_ms"}));
}

TEST(Runner, EverythingElseNeedsAnApprovedCheckpoint) {
  Repo repo;
  // Several of these have faults of their own, such as being empty or holding &&. They still get
  // the checkpoint error, so the gate answers before the text is parsed. The two Git texts are
  // near misses of a query and are treated like any other command.
  for (const char* text : {"git  status", "git status --short", "sh -c 'echo hi'", "   ", "''", "a && b"}) {
    auto got = run_workspace_command(repo.r(), text, "g-1", 1000);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), kNoCheckpoint) << text;
  }
  ASSERT_TRUE(capture_workspace_baseline(repo.r()));
  auto unapproved = run_workspace_command(repo.r(), "sh -c 'echo hi'", "g-2", 1000);
  ASSERT_FALSE(unapproved);
  EXPECT_EQ(unapproved.error(), kNotApproved);
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  auto hi = run_workspace_command(repo.r(), "sh -c 'echo hi'", "g-3", 1000);
  ASSERT_TRUE(hi) << hi.error();
  EXPECT_EQ(hi->out, "hi\n");
  // With two spaces the text is no query, so after approval Git runs with just the typed argument
  // and prints its long form with "On branch". The reported command keeps both spaces.
  auto long_form = run_workspace_command(repo.r(), "git  status", "g-4", 5000);
  ASSERT_TRUE(long_form) << long_form.error();
  EXPECT_NE(long_form->out.find("On branch"), std::string::npos);
  EXPECT_EQ(long_form->command, "git  status");
}

TEST(Runner, AGitQueryStillNeedsAGitWorkspace) {
  TempDir plain;
  // Queries are excused from the approval but not from the Git workspace. A plain folder, a
  // missing folder and an empty root all give the same message.
  for (const std::string& root : {plain.path.string(), (plain.path / "none").string(), std::string("")}) {
    auto got = run_workspace_command(root, "git diff", "w-1", 1000);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kNoGit);
  }
}

TEST(Runner, TokenRulesAfterApproval) {
  ApprovedRepo repo;
  struct Case {
    std::string text, error;
  };
  // The NUL case passes the length 8 explicitly, because building the string from the literal
  // alone would stop at the NUL and leave "echo a". The last two rows pass the text rules and fail
  // only when the program is looked up, which is case-sensitive.
  for (const Case& c : std::vector<Case>{
           {"a && b | c", "command may not use shell chaining or redirection ('&&')"},
           {"a || b", "command may not use shell chaining or redirection ('||')"},
           {"a | b", "command may not use shell chaining or redirection ('|')"},
           {"a ; b", "command may not use shell chaining or redirection (';')"},
           {"echo x > f", "command may not use shell chaining or redirection ('>')"},
           {"cat < f", "command may not use shell chaining or redirection ('<')"},
           {"echo `id`", "command may not use shell chaining or redirection ('`')"},
           {"echo $(id)", "command may not use shell chaining or redirection ('$(')"},
           {"   ", "command is empty"},
           {"''", "command is empty"},
           {"echo \"open", "command has an unterminated quote"},
           {std::string("echo a\0b", 8), "command may not hold a NUL character"},
           {"lq-no-such-program", "could not start command: No such file or directory"},
           {"NPM run build", "could not start command: No such file or directory"},
       }) {
    auto got = run_workspace_command(repo.r(), c.text, "t-1", 1000);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error) << c.text;
  }
  // The redirection row was refused before anything started, so no output file may exist.
  EXPECT_FALSE(fs::exists(repo.at("f")));
  // No shell is involved, so & is simply handed to echo as an argument.
  auto amp = run_workspace_command(repo.r(), "echo a & b", "t-2", 1000);
  ASSERT_TRUE(amp) << amp.error();
  EXPECT_EQ(amp->out, "a & b\n");
  // The quoted part joins the c after it, giving the one argument "a bc". The empty pair must
  // vanish: printf repeats its format for each further argument and would otherwise print "[a
  // bc][]".
  auto quotes = run_workspace_command(repo.r(), "printf [%s] \"a b\"c \"\"", "t-3", 1000);
  ASSERT_TRUE(quotes) << quotes.error();
  EXPECT_EQ(quotes->out, "[a bc]");
  // If the empty pair were passed on, echo would print a blank before the x.
  auto empty_pair = run_workspace_command(repo.r(), "echo \"\" x", "t-4", 1000);
  ASSERT_TRUE(empty_pair) << empty_pair.error();
  EXPECT_EQ(empty_pair->out, "x\n");
  // The script holds the ; and > that the command text itself may not contain.
  write_file(repo.tmp.path / "exit3.sh", "echo out; echo err >&2; exit 3\n");
  auto exit3 = run_workspace_command(repo.r(), "sh " + (repo.tmp.path / "exit3.sh").string(), "t-5", 1000);
  ASSERT_TRUE(exit3) << exit3.error();
  EXPECT_EQ(exit3->exit_code, 3);
  EXPECT_EQ(exit3->out, "out\n");
  EXPECT_EQ(exit3->err, "err\n");
}

TEST(Runner, PackageManagersStartByTheirPlainNames) {
  TempDir bin;
  // Each script prints its own name and arguments, so the output shows both which program was
  // started and what it was given.
  make_executable(bin.path / "npm", "#!/bin/sh\necho \"npm $*\"\n");
  make_executable(bin.path / "npx", "#!/bin/sh\necho \"npx $*\"\n");
  PathPrefix path(bin.path);
  ApprovedRepo repo;
  auto npm = run_workspace_command(repo.r(), "npm run build", "n-1", 1000);
  ASSERT_TRUE(npm) << npm.error();
  EXPECT_EQ(npm->out, "npm run build\n");
  auto npx = run_workspace_command(repo.r(), "npx tsc --noEmit", "n-2", 1000);
  ASSERT_TRUE(npx) << npx.error();
  EXPECT_EQ(npx->out, "npx tsc --noEmit\n");
}

TEST(Runner, TheOneSecondClampEndsTheWholeTree) {
  ApprovedRepo repo;
  const fs::path pids = repo.tmp.path / "pids";
  // The script starts a sleep in the background and records its process id ($!), then records the
  // shell's own id ($$), prints a line and sleeps in the foreground. The two ids let the test
  // check a child as well as the process started directly.
  write_file(repo.tmp.path / "tree.sh", "sleep 30 & echo $! >>'" + pids.string() + "'\necho $$ >>'" + pids.string() +
                                            "'\necho started\nsleep 30\n");
  // The timeout of 0 is raised to 1000 ms, which explains the lower bound on the duration below.
  auto got = run_workspace_command(repo.r(), "sh " + (repo.tmp.path / "tree.sh").string(), "s-1", 0);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->timed_out);
  EXPECT_FALSE(got->cancelled);
  EXPECT_EQ(got->exit_code, 1);
  // Output written before the timeout is kept.
  EXPECT_EQ(got->out, "started\n");
  EXPECT_GE(got->duration_ms, 1000u);
  // Well below the script's 30 seconds: the runner must not go on waiting for the background
  // child, which inherited the same output streams.
  EXPECT_LT(got->duration_ms, 5000u);
  std::vector<pid_t> tree;
  std::ifstream in(pids);
  for (pid_t p; in >> p;) tree.push_back(p);
  ASSERT_EQ(tree.size(), 2u);
  // Ended processes may take a moment to disappear, so allow up to 100 * 10 ms = 1 second before
  // judging.
  for (int i = 0; i < 100 && (process_alive(tree[0]) || process_alive(tree[1])); ++i) std::this_thread::sleep_for(10ms);
  for (pid_t p : tree) EXPECT_FALSE(process_alive(p)) << p;
}

TEST(Runner, OutputIsCutTo262144CharactersPerStream) {
  ApprovedRepo repo;
  // Each "é" line is 3 bytes but 2 characters, so 3000000 bytes make 2000000 characters on stdout,
  // far beyond the cut. The second command writes one-byte characters to stderr, where bytes and
  // characters are equal in number.
  write_file(repo.tmp.path / "big.sh", "yes é | head -c 3000000\nyes x | head -c 3000000 >&2\n");
  auto got = run_workspace_command(repo.r(), "sh " + (repo.tmp.path / "big.sh").string(), "b-1", 20000);
  ASSERT_TRUE(got) << got.error();
  // A normal exit without a timeout shows that both streams are read to their end even past the
  // cut. If reading stopped there, the writer would block on a full pipe or be ended by a signal.
  EXPECT_EQ(got->exit_code, 0);
  EXPECT_FALSE(got->timed_out);
  EXPECT_EQ(text::char_count(got->out), kStreamCharLimit);
  EXPECT_EQ(got->out.substr(0, 6), "é\né\n");
  EXPECT_EQ(got->err.size(), kStreamCharLimit);
}

// The peak resident memory of this process, in KiB, since the last reset.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The label is 6 characters long; stol then skips the blanks before the number and stops at
    // the unit after it.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(Runner, OutputBeyondTheCutIsNeverHeldInMemory) {
  ApprovedRepo repo;
  // The temporary stream closes at the end of this statement, so the value is written before the
  // peak is read below.
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
  const long before = peak_kib();
  // Also catches the -1 that peak_kib returns when the line is not found.
  ASSERT_GT(before, 0);
  auto got = run_workspace_command(repo.r(), "head -c 400000000 /dev/zero", "m-1", 60000);
  ASSERT_TRUE(got) << got.error();
  // A NUL byte is a valid one-byte character, so the size in bytes equals the character limit.
  EXPECT_EQ(got->out.size(), kStreamCharLimit);
  // Held whole, 400 MB would show many times over; kept to the cut, a few MiB.
  EXPECT_LT(peak_kib() - before, 64 * 1024);
}

TEST(Runner, CancelStopsARunningCommandAndAnUnknownIdIsFalse) {
  ApprovedRepo repo;
  // An unknown id is a successful call that answers false, not an error.
  auto unknown = cancel_workspace_command("never-registered");
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_FALSE(*unknown);
  auto running = std::async(std::launch::async,
                            [&] { return run_workspace_command(repo.r(), "sleep 30", "c-1", 600000); });
  // Without this wait the cancel could arrive before the command is registered and would answer
  // false.
  ASSERT_TRUE(wait_registered("c-1"));
  auto cancelled = cancel_workspace_command("c-1");
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_TRUE(*cancelled);
  auto got = running.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->cancelled);
  EXPECT_FALSE(got->timed_out);
  EXPECT_EQ(got->exit_code, 1);
  // Far less than sleep's 30 seconds, so the cancel ended the run and not the command itself.
  EXPECT_LT(got->duration_ms, 5000u);
  // Unregistered once answered.
  EXPECT_FALSE(*cancel_workspace_command("c-1"));
}

TEST(Runner, TheSameIdTwiceIsRefusedAndStartsNothing) {
  ApprovedRepo repo;
  auto first = std::async(std::launch::async,
                          [&] { return run_workspace_command(repo.r(), "sleep 30", "same-id", 600000); });
  ASSERT_TRUE(wait_registered("same-id"));
  // The command would leave a file behind if it ran, so the missing marker shows that the refusal
  // comes before the start.
  auto second = run_workspace_command(repo.r(), "touch marker", "same-id", 1000);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "a command with this request id is already running");
  EXPECT_FALSE(fs::exists(repo.at("marker")));
  // Cancel before get(): the other way round, get() would block until the sleep ends.
  ASSERT_TRUE(*cancel_workspace_command("same-id"));
  ASSERT_TRUE(first.get());
  // The id is free again once the first run has been answered, and this time the marker is made.
  auto again = run_workspace_command(repo.r(), "touch marker", "same-id", 1000);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(fs::exists(repo.at("marker")));
}

TEST(Terminal, OnlyTheFourExactQueriesAndNoGitNeeded) {
  Repo repo;
  // Removing the fixture's untracked links leaves a single status line.
  for (const char* link : {"dangling", "out_dir", "out_file"}) fs::remove(repo.at(link));
  write_file(repo.at("README.md"), "changed\n");
  auto status = run_workspace_terminal(repo.r(), "git status");
  ASSERT_TRUE(status) << status.error();
  // The duration is expected to be exactly 0 from this entry point, which makes it possible to
  // compare the whole JSON text.
  EXPECT_EQ(json(*status).dump(),
            R"({"command":"git status","exit_code":0,"stdout":" M README.md\n","stderr":"","timed_out":false,"cancelled":false,"duration_ms":0})");
  auto stat = run_workspace_terminal(repo.r(), "git diff --stat");
  ASSERT_TRUE(stat) << stat.error();
  EXPECT_NE(stat->out.find("1 file changed"), std::string::npos);

  // Nothing is trimmed here, unlike in run_workspace_command: a single blank before or after the
  // text is enough for a refusal, and the error repeats the text unchanged.
  for (const char* text : {"git status ", " git status", "git  status", "ls", "git diff --stat --cached"}) {
    auto refused = run_workspace_terminal(repo.r(), text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), std::string("terminal command is not allowed: ") + text);
  }
  TempDir plain;
  // No Git workspace is demanded up front. Git itself runs and fails, and its exit code 128 and
  // message come back as a normal result. A missing folder, by contrast, is an error before
  // anything runs.
  auto not_repo = run_workspace_terminal(plain.path.string(), "git status");
  ASSERT_TRUE(not_repo) << not_repo.error();
  EXPECT_EQ(not_repo->exit_code, 128);
  EXPECT_NE(not_repo->err.find("not a git repository"), std::string::npos);
  auto missing = run_workspace_terminal((plain.path / "none").string(), "git status");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "workspace is not a directory: " + (plain.path / "none").string());
}

}  // namespace
}  // namespace lq
