// korvane BASE imaps://... and korvane ROOT imaps://... -r, end to end
// against the throwaway Dovecot (ctest -L imap): what the program adds to
// the uploader (its tests are in src/5-output/imap): the command line and the
// credentials, the console lines and the statuses, the tree into the
// account, the inventory's name, a rerun, a run killed and started again.
// Runs under Wine too, with what arrived read from the server's Maildir.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base_builder.h"
#include "imap/imap_server_test_support.h"
#include "loopback.h"
#include "platform/win32.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using namespace imap_testing;
using testing_support::ProgramResult;
using testing_support::RunKorvaneBinary;
using testing_support::TempDir;
using testing_support::WriteFile;

const uint32_t kFirstTime = 1000000000u;

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());  // "" removes it
#else
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
#endif
}

// The credentials the program finds, for one run.
struct Login {
  explicit Login(std::string password = "test-password-1",
                 std::string token = "",
                 std::string caFile = TheServer().caFile)
      : password(password), token(token), caFile(caFile) {}
  std::string password, token, caFile;
};

ProgramResult Korvane(const std::vector<std::string>& args,
                      const std::string& dir, const Login& login = Login()) {
  SetVariable("KORVANE_PASSWORD", login.password);
  SetVariable("KORVANE_OAUTH2_TOKEN", login.token);
  SetVariable("KORVANE_CA_FILE", login.caFile);
  return RunKorvaneBinary(args, dir);
}

std::string Url(const std::string& user, const std::string& folder,
                uint16_t port = TheServer().imaps,
                const std::string& scheme = "imaps") {
  return scheme + "://" + user + "@127.0.0.1:" + std::to_string(port) + "/" +
         folder;
}

// message n of a base tagged tag, with its Message-ID; body lines make it
// about size bytes.
std::string Text(const std::string& tag, int n, size_t size = 300) {
  std::string text = "From: " + tag + "@example.org\r\nSubject: " + tag + " " +
                     std::to_string(n) + "\r\nMessage-ID: <" + tag + "." +
                     std::to_string(n) + "@korvane.test>\r\n\r\n";
  while (text.size() + 78 <= size) text += std::string(76, 'x') + "\r\n";
  return text;
}

std::string Base(const std::vector<std::string>& texts) {
  mkbase::BaseBuilder b;
  for (size_t i = 0; i < texts.size(); ++i)
    b.AddMessage(texts[i], kFirstTime + 3600u * static_cast<uint32_t>(i));
  return b.Build();
}

std::vector<std::string> Texts(const std::string& tag, int count) {
  std::vector<std::string> texts;
  for (int n = 0; n < count; ++n) texts.push_back(Text(tag, n));
  return texts;
}

class ImapRunTest : public ImapServerTest {
 protected:
  void SetUp() override {
    ImapServerTest::SetUp();
#ifdef _WIN32
    TIME_ZONE_INFORMATION zone = {};
    GetTimeZoneInformation(&zone);
    if (zone.Bias != 0) GTEST_SKIP() << "needs the system time zone at UTC";
#endif
  }
  TempDir dir;
};

TEST_F(ImapRunTest, OneBaseThroughTheUploadThread) {
  testing_support::ScriptedServer clearOnly(
      "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] clear text only\r\n",
      "TAG OK done\r\n");
  // One base for every case: message 2 holds NUL bytes, message 3 is more
  // than the user "small" may store.
  std::vector<std::string> texts = Texts("one", 4);
  texts[1].insert(texts[1].size() - 10, std::string("\0\0x\0", 4));
  texts[2] = Text("one", 2, 1536 * 1024);
  ASSERT_TRUE(WriteFile(dir.File("in.tbb"), Base(texts)));
  const std::string port = std::to_string(TheServer().imaps);
  const struct {
    const char* name;
    std::string user;
    Login login;
    std::string url;  // before the folder's name; "" for Url(user, "")
    int status;
    const char* says[2];  // in the console, in this order
    size_t arrive;        // messages in the folder after
  } kCases[] = {
      {"sound",
       "korvane",
       Login(),
       "",
       0,
       {"found 4 messages", ": 4 uploaded, 0 already there, 0 refused\n"},
       4},
      {"over the size limit",
       "small",
       Login("test-password-2"),
       "",
       2,
       {"refused: message 3: NO [LIMIT]", ": 3 uploaded, 0 already there, 1 "},
       3},
      {"OAuth2 token",
       "oauthuser",
       Login("", "good-token"),
       "",
       0,
       {"found 4 messages", ": 4 uploaded, 0 already there, 0 refused\n"},
       4},
      {"wrong password",
       "korvane",
       Login("wrong-password"),
       "",
       2,
       {"error: can't upload into imaps://", "AUTHENTICATIONFAILED"},
       0},
      {"untrusted certificate",
       "korvane",
       Login("test-password-1", "", ""),
       "",
       2,
       {"error: can't upload into", "not trusted"},
       0},
      {"imap:// without STARTTLS",
       "korvane",
       Login(),
       Url("korvane", "", clearOnly.port(), "imap"),
       2,
       {"error: can't upload into imap://", "STARTTLS"},
       0},
      {"a password in the URL",
       "korvane",
       Login(),
       "imaps://korvane:test-password-1@127.0.0.1:" + port + "/",
       2,
       {"error: the output IMAP URL can't be used:", "a password in the URL"},
       0},
      {"no password at all",
       "korvane",
       Login("", "", TheServer().caFile),
       "",
       2,
       {"error: no password for korvane on 127.0.0.1", ""},
       0},
      {"password and token",
       "korvane",
       Login("x", "y"),
       "",
       2,
       {"error: both KORVANE_PASSWORD and KORVANE_OAUTH2_TOKEN", ""},
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Unique("run");
    const std::string url = (c.url.empty() ? Url(c.user, "") : c.url) + folder;
    ProgramResult run = Korvane({"in.tbb", url}, dir.path(), c.login);
    EXPECT_EQ(c.status, run.status) << run.output;
    size_t at = 0;
    for (const std::string part : c.says) {
      at = run.output.find(part, at);
      EXPECT_NE(std::string::npos, at) << part << "\n" << run.output;
    }
    for (const char* secret : {"test-password", "good-token"})
      EXPECT_EQ(std::string::npos, run.output.find(secret)) << run.output;
    const std::vector<Stored> stored = Fetch(c.user, folder);
    ASSERT_EQ(c.arrive, stored.size());
    if (c.status != 0) continue;
    // Each with its envelope time as its date, read, its bytes whole.
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(DoveadmDate(kFirstTime + 3600 * i), stored[i].date);
      EXPECT_NE(std::string::npos, stored[i].flags.find("\\Seen"));
      EXPECT_EQ(std::to_string(texts[i].size()), stored[i].size);
    }
    // Again: all there, nothing sent.
    run = Korvane({"in.tbb", url}, dir.path(), c.login);
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find(": 0 uploaded, 4 already there, 0 refused\n"))
        << run.output;
    EXPECT_EQ(c.arrive, Fetch(c.user, folder).size());
  }
}

TEST_F(ImapRunTest, BigMessageAndACutConnectionWithAnInventory) {
  std::vector<std::string> texts = Texts("cut", 300);
  texts.push_back(Text("cut", 300, 50 << 20));
  ASSERT_TRUE(WriteFile(dir.File("in.tbb"), Base(texts)));
  testing_support::CuttingProxy proxy(TheServer().imaps, 200000);
  const std::string folder = Unique("cut");
  const ProgramResult run = Korvane(
      {"in.tbb", Url("korvane", folder, proxy.port()), "-l"}, dir.path());
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ(2, proxy.Connections());
  const std::vector<Stored> stored = Fetch("korvane", folder);
  std::set<std::string> ids;
  for (const Stored& s : stored) ids.insert(s.messageId);
  EXPECT_EQ(texts.size(), stored.size());
  EXPECT_EQ(texts.size(), ids.size());
  EXPECT_EQ(std::to_string(texts.back().size()), stored.back().size);
  // The inventory in the current folder, named after the host and the
  // folder; a second run's beside it, never over it.
  const std::string name = "127.0.0.1-" + folder;
  std::string csv = testing_support::ReadFileOrEmpty(dir.File(name + ".csv"));
  EXPECT_EQ(texts.size() + 1, size_t(std::count(csv.begin(), csv.end(), '\n')));
  EXPECT_NE(std::string::npos, csv.find("," + folder + ",\r\n")) << csv;
  const ProgramResult again =
      Korvane({"in.tbb", Url("korvane", folder), "-l"}, dir.path());
  EXPECT_NE(std::string::npos,
            again.output.find("inventory: 301 records in " + name + "-2.csv"))
      << again.output;
  EXPECT_EQ(csv, testing_support::ReadFileOrEmpty(dir.File(name + ".csv")));
}

// The tree's table, by folder: messages, uploaded, already there, refused.
std::map<std::string, std::vector<std::string>> Table(
    const std::string& output) {
  std::map<std::string, std::vector<std::string>> rows;
  const std::regex row(
      R"((\S.*?) +(\d+) +[0-9.]+ K?i?B +\S+(?: +(\d+|-) +(\d+|-) +(\d+|-))? +.*)");
  std::smatch m;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line))
    if (std::regex_match(line, m, row)) rows[m[1]] = {m[2], m[3], m[4], m[5]};
  return rows;
}

TEST_F(ImapRunTest, TreeIntoTheAccountConcurrentlyAndAgain) {
  // Inbox goes to the account's INBOX (the user "tree" has its own); the
  // separator in "A.B" makes it folder-N (N: 4 in tree order).
  const std::string top = Unique("Tree"), books = u8"B\u00fccher \u03a9";
  const struct {
    std::string path;  // below ROOT
    size_t messages;
    std::string mailbox;  // where they go, "." between names
  } kFolders[] = {{"Inbox", 3, "INBOX"},
                  {"Inbox/Sub", 2, "INBOX.Sub"},
                  {top, 0, top},
                  {top + "/A.B", 2, top + ".folder-4"},
                  {top + "/" + books, 4, top + "." + books},
                  {top + "/Deep/Er", 1, top + ".Deep.Er"}};
  for (const auto& f : kFolders) {
    // UTF-8 both ways: on Windows a path made from a narrow string would
    // take it for another code page.
    const fs::path folder =
        fs::u8path(dir.path()) / fs::u8path("Mail/" + f.path);
    fs::create_directories(folder);
    if (f.messages > 0) {
      ASSERT_TRUE(WriteFile((folder / "messages.tbb").u8string(),
                            Base(Texts(f.path, int(f.messages)))));
    }
  }
  const size_t inboxBefore = Fetch("tree", "INBOX").size();
  const Login login("test-password-3");
  const ProgramResult mbox = Korvane({"Mail", "out", "-r"}, dir.path(), login);
  ASSERT_EQ(0, mbox.status) << mbox.output;
  const std::vector<std::string> args = {"Mail", Url("tree", ""), "-r", "-j2"};
  ProgramResult run = Korvane(args, dir.path(), login);
  ASSERT_EQ(0, run.status) << run.output;
  // Each folder's count is the mbox run's, and all of it went in.
  const auto mboxTable = Table(mbox.output), table = Table(run.output);
  for (const auto& f : kFolders) {
    if (f.messages == 0) continue;
    SCOPED_TRACE(f.path);
    const std::string label = fs::u8path(f.path).make_preferred().u8string();
    ASSERT_EQ(1u, table.count(label)) << run.output;
    EXPECT_EQ(mboxTable.at(label)[0], table.at(label)[0]);
    EXPECT_EQ(table.at(label)[0], table.at(label)[1]);
    EXPECT_EQ(f.messages + (f.mailbox == "INBOX" ? inboxBefore : 0),
              Fetch("tree", f.mailbox).size());
  }
  EXPECT_NE(std::string::npos,
            run.output.find("(written as " + top +
                            "/folder-4: the name \"A.B\" cannot be used "
                            "there: the folder name \"A.B\" holds the "
                            "server's hierarchy separator \".\")"))
      << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("12 uploaded, 0 already there, 0 refused\n"))
      << run.output;
  // Again: every folder's messages are there already.
  run = Korvane(args, dir.path(), login);
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("0 uploaded, 12 already there, 0 refused\n"))
      << run.output;
  EXPECT_EQ(inboxBefore + 3, Fetch("tree", "INBOX").size());
}

#ifndef _WIN32
// No password in the environment, on a terminal (script's): asked for,
// typed after the prompt, never shown.
TEST_F(ImapRunTest, PasswordAskedOnATerminalIsNotShown) {
  ASSERT_TRUE(WriteFile(dir.File("in.tbb"), Base(Texts("asked", 2))));
  const std::string folder = Unique("asked");
  SetVariable("KORVANE_PASSWORD", "");
  SetVariable("KORVANE_OAUTH2_TOKEN", "");
  SetVariable("KORVANE_CA_FILE", TheServer().caFile);
  const std::string script =
      "mkfifo typed; script -qefc \"'" + std::string(KORVANE_BINARY) +
      "' in.tbb '" + Url("korvane", folder) +
      "'\" /dev/null <typed >screen 2>&1 & exec 3>typed; "
      "for i in $(seq 1 500); do grep -q 'password for' screen && break; "
      "sleep 0.01; done; printf 'test-password-1\\n' >&3; wait $!; "
      "echo \"status $?\" >>screen; exec 3>&-; cat screen";
  const ProgramResult run =
      testing_support::RunProgram("sh", {"-c", script}, dir.path());
  EXPECT_NE(std::string::npos,
            run.output.find("password for korvane on 127.0.0.1: "))
      << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find(": 2 uploaded, 0 already there, 0 refused"))
      << run.output;
  EXPECT_NE(std::string::npos, run.output.find("status 0")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("test-password")) << run.output;
  EXPECT_EQ(2u, Fetch("korvane", folder).size());
}

TEST_F(ImapRunTest, KilledTreeRunStartedAgainLeavesEveryMessageOnce) {
  const std::string parent = Unique("killed");
  for (const char* folder : {"One", "Two"}) {
    fs::create_directories(dir.File(std::string("Mail/") + folder));
    ASSERT_TRUE(
        WriteFile(dir.File(std::string("Mail/") + folder + "/messages.tbb"),
                  Base(Texts(folder, 4000))));
  }
  const std::string url = Url("korvane", parent);
  SetVariable("KORVANE_PASSWORD", "test-password-1");
  SetVariable("KORVANE_CA_FILE", TheServer().caFile);
  // Killed once some of it has arrived; started again a moment later, as
  // a person would, when the server has stored what was on its way.
  const std::string script =
      "'" + std::string(KORVANE_BINARY) + "' Mail '" + url +
      "' -r -j2 >/dev/null 2>&1 & pid=$!; for i in $(seq 1 400); do "
      "n=$(doveadm -c " +
      TheServer().config + " -f tab mailbox status -u korvane messages " +
      parent + ".One 2>/dev/null | sed -n 2p | cut -f2); " +
      "[ \"${n:-0}\" -ge 1000 ] && break; sleep 0.02; done; kill -9 $pid; " +
      "wait $pid; echo killed at $n; sleep 2";
  const ProgramResult killed =
      testing_support::RunProgram("sh", {"-c", script}, dir.path());
  const size_t before = Fetch("korvane", parent + ".One").size();
  EXPECT_GT(before, 0u) << killed.output;
  EXPECT_LT(before, 4000u) << killed.output;
  const ProgramResult again = Korvane({"Mail", url, "-r"}, dir.path());
  EXPECT_EQ(0, again.status) << again.output;
  for (const char* folder : {"One", "Two"}) {
    SCOPED_TRACE(folder);
    std::set<std::string> ids;
    const std::vector<Stored> stored = Fetch("korvane", parent + "." + folder);
    for (const Stored& s : stored) ids.insert(s.messageId);
    EXPECT_EQ(4000u, stored.size());
    EXPECT_EQ(4000u, ids.size());
  }
}
#endif

}  // namespace
