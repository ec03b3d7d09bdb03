// korvane BASE imaps://... and korvane ROOT imaps://... -r, end to end
// against the throwaway Dovecot (ctest -L imap): what the program adds to
// the uploader (its tests are in src/5-output/imap): the command line and the
// credentials, the console lines and the statuses, the tree into the
// account, the inventory's name, a rerun, a run killed and started again.
// Runs under Wine too, with what arrived read from the server's Maildir.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// A literal's bytes, NUL bytes in it included.
template <size_t n>
std::string Bytes(const char (&text)[n]) {
  return std::string(text, n - 1);
}

// The .eml files of base (line ends as LF), in any order.
std::multiset<std::string> EmlTexts(const std::string& dir,
                                    const std::string& base) {
  const ProgramResult eml = Korvane({base, "-e", "eml"}, dir);
  EXPECT_EQ(0, eml.status) << eml.output;
  std::multiset<std::string> texts;
  for (const auto& entry : fs::directory_iterator(fs::u8path(dir) / "eml")) {
    std::ifstream file(entry.path(), std::ios::binary);
    texts.insert(LfLines(std::string((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>())));
  }
  fs::remove_all(fs::u8path(dir) / "eml");
  return texts;
}

TEST_F(ImapRunTest, OneBaseThroughTheUploadThread) {
  testing_support::ScriptedServer clearOnly(
      "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] clear text only\r\n",
      "TAG OK done\r\n");
  // A server that sends control characters with its BYE.
  testing_support::ScriptedServer goingAway("* BYE [ALERT] \x1b[2Jgone\r\n",
                                            "TAG OK done\r\n");
  // One base for every case: message 2 holds NUL bytes, message 3 is more
  // than the user "small" may store.
  std::vector<std::string> texts = Texts("one", 4);
  texts[1].insert(texts[1].size() - 10, std::string("\0\0x\0", 4));
  texts[2] = Text("one", 2, 1536 * 1024);
  ASSERT_TRUE(WriteFile(dir.File("in.tbb"), Base(texts)));
  const std::multiset<std::string> eml = EmlTexts(dir.path(), "in.tbb");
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
      {"a BYE, shown escaped",
       "korvane",
       Login(),
       Url("korvane", "", goingAway.port(), "imap"),
       2,
       {"error: can't upload into imap://",
        "turned the connection down: BYE [ALERT] \\x1b[2Jgone\n"},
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
    // Each with its envelope time as its date, read, with the bytes of its
    // .eml file (message 2's up to its first NUL).
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(DoveadmDate(kFirstTime + 3600 * i), stored[i].date);
      EXPECT_NE(std::string::npos, stored[i].flags.find("\\Seen"));
    }
    const std::vector<std::string> arrived = StoredTexts(c.user, folder);
    EXPECT_TRUE(eml ==
                std::multiset<std::string>(arrived.begin(), arrived.end()));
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
  EXPECT_TRUE(LfLines(texts.back()) == StoredTexts("korvane", folder).back());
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

TEST_F(ImapRunTest, ClockDatesOddHeadersAndNulsGoInOnceWithTheirEmlBytes) {
  // The first two have no usable stored time (before 1979, in the future):
  // the clock's, a new one on every run.
  const struct {
    std::string text;
    uint32_t time;
    std::string date;  // the internal date it gets
  } kMessages[] = {
      {"Date: Sun, 9 Sep 2001 03:46:40 +0200\r\nMessage-ID: <clock.1@k>\r\n"
       "Subject: dated by its field\r\n\r\nbody\r\n",
       100u, DoveadmDate(1000000000)},
      {"Message-ID: <clock.2@k>\r\nSubject: undated\r\n\r\nbody\r\n",
       4000000000u, "1980-01-01 00:00:00"},
      {"Message-ID : <spaced.3@k>\r\nSubject: a blank before the colon\r\n\r\n"
       "body\r\n",
       kFirstTime, DoveadmDate(kFirstTime)},
      {Bytes("Subject: a\0b\r\nMessage-ID: <nul.4@k>\r\n\r\nbody\r\n"),
       kFirstTime, DoveadmDate(kFirstTime)},
      {Bytes("Message-ID: <nul.5@k>\r\n\r\nbody\0rest\r\n"), kFirstTime,
       DoveadmDate(kFirstTime)},
  };
  mkbase::BaseBuilder b;
  for (const auto& m : kMessages) b.AddMessage(m.text, m.time);
  ASSERT_TRUE(WriteFile(dir.File("in.tbb"), b.Build()));
  const std::multiset<std::string> eml = EmlTexts(dir.path(), "in.tbb");
  const std::string folder = Unique("odd");
  ProgramResult run = Korvane({"in.tbb", Url("korvane", folder)}, dir.path());
  ASSERT_EQ(0, run.status) << run.output;
  const std::vector<Stored> stored = Fetch("korvane", folder);
  ASSERT_EQ(5u, stored.size());
  for (size_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ(kMessages[i].date, stored[i].date) << i;
  const std::vector<std::string> arrived = StoredTexts("korvane", folder);
  EXPECT_TRUE(eml ==
              std::multiset<std::string>(arrived.begin(), arrived.end()));
  // Again, a minute later by the clock, and (where the zone can be set
  // for the program) in another time zone: nothing is sent twice.
  std::vector<const char*> zones = {"UTC"};
#ifndef _WIN32
  zones.push_back("Asia/Kathmandu");
#endif
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    SetVariable("TZ", zone);
    run = Korvane({"in.tbb", Url("korvane", folder)}, dir.path());
    SetVariable("TZ", "UTC");
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find(": 0 uploaded, 5 already there, 0 refused\n"))
        << run.output;
  }
  EXPECT_EQ(5u, Fetch("korvane", folder).size());
}

TEST_F(ImapRunTest, TwoBasesIntoOneFolderEachWithAMessageOfTheOthersKey) {
  // The same Message-ID, date and size, other bytes: two messages.
  for (const char* name : {"a", "b"}) {
    mkbase::BaseBuilder b;
    b.AddMessage("Message-ID: <same@k>\r\nSubject: twin\r\n\r\nbody " +
                     std::string(name) + "\r\n",
                 kFirstTime);
    b.AddMessage(Text(name, 1), kFirstTime + 60);
    ASSERT_TRUE(WriteFile(dir.File(std::string(name) + ".tbb"), b.Build()));
  }
  const std::string url = Url("korvane", Unique("twins"));
  const struct {
    const char* base;
    const char* says;
  } kRuns[] = {{"a.tbb", ": 2 uploaded, 0 already there"},
               {"b.tbb", ": 2 uploaded, 0 already there"},
               {"a.tbb", ": 0 uploaded, 2 already there"}};
  for (const auto& r : kRuns) {
    const ProgramResult run = Korvane({r.base, url}, dir.path());
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(r.says)) << run.output;
  }
}

TEST_F(ImapRunTest, ADeadServerIsGivenUpOnSayingWhyAndHowFarItGot) {
  ASSERT_TRUE(WriteFile(dir.File("in.tbb"), Base(Texts("dead", 400))));
  // Short, but not so short that a loaded machine (or valgrind) misses it
  // on a sound connection.
  SetVariable("KORVANE_IMAP_TIMEOUT", "5");
  const struct {
    const char* name;
    testing_support::CuttingProxy::Fault fault;
    const char* says;  // the first cause
  } kServers[] = {
      {"gone", testing_support::CuttingProxy::kGone, "the server closed"},
      {"silent", testing_support::CuttingProxy::kSilent, "no answer in 5 s"},
      {"trickling", testing_support::CuttingProxy::kTrickle,
       "no answer in 5 s"},
  };
  for (const auto& s : kServers) {
    SCOPED_TRACE(s.name);
    testing_support::CuttingProxy proxy(TheServer().imaps, 60000, s.fault);
    const std::string folder = Unique("dead");
    const auto start = std::chrono::steady_clock::now();
    ProgramResult run =
        Korvane({"in.tbb", Url("korvane", folder, proxy.port())}, dir.path());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(2, run.status) << run.output;
    // Two time limits from the failure, with room for a slow machine.
    EXPECT_LT(seconds, 40.0) << run.output;
    // The first cause, how many of how many, and what to do.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        run.output, m,
        std::regex(std::string(s.says) +
                   ".*; (\\d+) of 400 messages are in the folder for certain: "
                   "run korvane again to upload the rest\n")))
        << run.output;
    EXPECT_LE(std::stoul(m[1]), Fetch("korvane", folder).size());
    // Started again, it finishes, nothing twice.
    run = Korvane({"in.tbb", Url("korvane", folder)}, dir.path());
    EXPECT_EQ(0, run.status) << run.output;
    std::set<std::string> ids;
    for (const Stored& m : Fetch("korvane", folder)) ids.insert(m.messageId);
    EXPECT_EQ(400u, ids.size());
    EXPECT_EQ(400u, Fetch("korvane", folder).size());
  }
  SetVariable("KORVANE_IMAP_TIMEOUT", "");
}

TEST_F(ImapRunTest, ATreeWithMoreConcurrentJobsThanTheServerTakes) {
  // On 127.0.0.3 the server takes 4 connections of a user at once.
  for (int i = 0; i < 20; ++i) {
    const std::string folder = "Mail/F" + std::to_string(i);
    fs::create_directories(dir.File(folder));
    ASSERT_TRUE(WriteFile(dir.File(folder + "/messages.tbb"),
                          Base(Texts("F" + std::to_string(i), 150))));
  }
  const std::string top = Unique("Limit");
  const ProgramResult run = Korvane(
      {"Mail",
       "imaps://limited@127.0.0.3:" + std::to_string(TheServer().imaps) + "/" +
           top,
       "-r", "-j16"},
      dir.path(), Login("test-password-4"));
  EXPECT_EQ(0, run.status) << run.output;
  // As many as the server let log in at once: 4, or more where logins
  // came faster than it counts them (all 16, at times, when the refusal
  // came only to a later connection).
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      run.output, m,
      std::regex("3000 uploaded, 0 already there, 0 refused; (\\d+) "
                 "connections at once, as many as the server allows\n")))
      << run.output;
  EXPECT_LE(std::stoi(m[1]), 16);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(150u, Fetch("limited", top + ".F" + std::to_string(i)).size())
        << i;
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

TEST_F(ImapRunTest, CtrlCStopsSayingHowFarItGotAndARerunFinishes) {
  ASSERT_TRUE(WriteFile(dir.File("in.tbb"), Base(Texts("stop", 3000))));
  const std::string folder = Unique("stop");
  SetVariable("KORVANE_PASSWORD", "test-password-1");
  SetVariable("KORVANE_CA_FILE", TheServer().caFile);
  // Ctrl-C once some of it has arrived.
  const std::string script =
      "'" + std::string(KORVANE_BINARY) + "' in.tbb '" +
      Url("korvane", folder) +
      "' >out 2>&1 & pid=$!; for i in $(seq 1 400); "
      "do n=$(doveadm -c " +
      TheServer().config + " -f tab mailbox status -u korvane messages " +
      folder +
      " 2>/dev/null | sed -n 2p | cut -f2); [ \"${n:-0}\" -ge 300 ] && break; "
      "sleep 0.02; done; kill -INT $pid; wait $pid; echo \"status $?\" >>out; "
      "cat out";
  const ProgramResult stopped =
      testing_support::RunProgram("sh", {"-c", script}, dir.path());
  // Ended as by the signal, after saying how far it got.
  EXPECT_NE(std::string::npos, stopped.output.find("status 130"))
      << stopped.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      stopped.output, m,
      std::regex("stopped by the user;.*? (\\d+) of \\d+ messages handed on "
                 "are in the folder for certain: run korvane again to upload "
                 "the rest\n")))
      << stopped.output;
  const size_t in = std::stoul(m[1]);
  // Everything counted in is there; the run stopped well before its end.
  const size_t there = Fetch("korvane", folder).size();
  EXPECT_GE(there, in);
  EXPECT_LT(there, 3000u);
  const ProgramResult again =
      Korvane({"in.tbb", Url("korvane", folder)}, dir.path());
  EXPECT_EQ(0, again.status) << again.output;
  std::set<std::string> ids;
  for (const Stored& m : Fetch("korvane", folder)) ids.insert(m.messageId);
  EXPECT_EQ(3000u, ids.size());
  EXPECT_EQ(3000u, Fetch("korvane", folder).size());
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
  // Killed once some of it has arrived; started again at once, while the
  // server may still be storing what was on its way.
  const std::string script =
      "'" + std::string(KORVANE_BINARY) + "' Mail '" + url +
      "' -r -j2 >/dev/null 2>&1 & pid=$!; for i in $(seq 1 400); do "
      "n=$(doveadm -c " +
      TheServer().config + " -f tab mailbox status -u korvane messages " +
      parent + ".One 2>/dev/null | sed -n 2p | cut -f2); " +
      "[ \"${n:-0}\" -ge 1000 ] && break; sleep 0.02; done; kill -9 $pid; " +
      "wait $pid; echo killed at $n";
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
