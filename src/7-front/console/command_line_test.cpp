#include "console/command_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Owns the argument strings, since the settings point into them.
struct Parsed {
  std::vector<std::string> args;
  std::vector<char*> argv;
  bool ok = false;
  RunSettings settings;
};

std::unique_ptr<Parsed> Parse(const std::vector<std::string>& args,
                              bool slashSwitches) {
  auto p = std::make_unique<Parsed>();
  p->args = args;
  p->args.insert(p->args.begin(), "korvane");
  for (std::string& a : p->args) p->argv.push_back(&a[0]);
  p->argv.push_back(nullptr);
  p->ok = ParseCommandLine(static_cast<int>(p->args.size()), p->argv.data(),
                           slashSwitches, &p->settings);
  return p;
}

struct Case {
  std::vector<std::string> args;
  bool ok = false;
  const char* mailbox = nullptr;  // null: none given
  bool alternative = false;
  int32_t x = 64;
  int32_t y = 2;
  bool tree = false;
  int32_t jobs = 0;
  char kind = 0;  // the output kind's switch letter; 0: the default
};

// The output a single run of input names when none is given.
std::string Derived(const char* input, char letter = 0) {
  RunRequest request;
  request.source = input;
  request.kind = letter == 0 ? nullptr : OutputKindOfLetter(letter);
  return DefaultDestination(request);
}

void Check(const Case& c, bool slashSwitches) {
  std::string joined;
  for (const std::string& a : c.args) joined += "[" + a + "] ";
  SCOPED_TRACE(joined + (slashSwitches ? "with /" : "without /"));
  std::unique_ptr<Parsed> p = Parse(c.args, slashSwitches);
  ASSERT_EQ(c.ok, p->ok);
  if (!c.ok) return;
  const RunSettings& s = p->settings;
  EXPECT_STREQ(c.args[0].c_str(), s.inputName);
  if (c.mailbox == nullptr)
    EXPECT_EQ(nullptr, s.mailboxName);
  else
    EXPECT_STREQ(c.mailbox, s.mailboxName);
  EXPECT_EQ(c.alternative, s.alternativeScan);
  EXPECT_EQ(c.x, s.minHeaderSize);
  EXPECT_EQ(c.y, s.compatibilityLevel);
  EXPECT_EQ(c.tree, s.treeMode);
  EXPECT_EQ(c.jobs, s.jobs);
  EXPECT_EQ(c.kind == 0 ? nullptr : OutputKindOfLetter(c.kind), s.output);
}

// Cases that read the same whichever characters introduce a switch.
const Case kCommon[] = {
    {{}, false, nullptr, false, 64, 2},
    {{"in.tbb"}, true, nullptr, false, 64, 2},
    {{"-a"}, true, nullptr, false, 64, 2},  // first is always a name
    {{""}, true, nullptr, false, 64, 2},
    {{"in.tbb", "out.mbx"}, true, "out.mbx", false, 64, 2},
    {{"in.tbb", "out.mbx", "extra"}, false},
    {{"in.tbb", "-x"}, false},
    {{"in.tbb", "-"}, false},
    {{"in.tbb", "-a", "out.mbx"}, true, "out.mbx", true, 0, 2},
    {{"in.tbb", "out.mbx", "-a"}, true, "out.mbx", true, 0, 2},
    {{"in.tbb", "-A"}, true, nullptr, true, 0, 2},
    {{"in.tbb", "-a:"}, true, nullptr, true, 64, 0},
    {{"in.tbb", "-a:4"}, true, nullptr, true, 64, 4},
    {{"in.tbb", "-a:-1"}, true, nullptr, true, 64, -1},
    {{"in.tbb", "-a0"}, true, nullptr, true, 0, 2},
    {{"in.tbb", "-a-5"}, true, nullptr, true, -5, 2},
    {{"in.tbb", "-a0x20"}, true, nullptr, true, 32, 2},
    {{"in.tbb", "-a010"}, true, nullptr, true, 8, 2},
    {{"in.tbb", "-a32x:1"}, true, nullptr, true, 32, 2},
    {{"in.tbb", "-a32:1"}, true, nullptr, true, 32, 1},
    {{"in.tbb", "-a 7"}, true, nullptr, true, 7, 2},
    {{"in.tbb", "-a100", "-a:1"}, true, nullptr, true, 100, 1},
    {{"in.tbb", "-a100", "-a"}, true, nullptr, true, 0, 2},
    {{"in.tbb", "-a99999999999"}, true, nullptr, true, 2147483647, 2},
    {{"in.tbb", "-a-99999999999"}, true, nullptr, true, -2147483647 - 1, 2},
    {{"in.tbb", "-a:4294967298"}, true, nullptr, true, 64, 2147483647},
    {{"in.tbb", "-a0xFFFFFFFF"}, true, nullptr, true, 2147483647, 2},
    {{"in.tbb", "-d"}, true, nullptr, false, 64, 2},
    {{"in.tbb", "-d+"}, true, nullptr, false, 64, 2},
    {{"in.tbb", "-dyes"}, true, nullptr, false, 64, 2},
    {{"in.tbb", "-d-"}, true, nullptr, false, 64, 2},
    {{"in.tbb", "-DN", "-d+"}, true, nullptr, false, 64, 2},
    {{"in.tbb", "-mbox"}, false},
    {{"in.tbb", "-m"}, true, nullptr, false, 64, 2, false, 0, 'm'},
    {{"in.tbb", "-M", "out", "-a"}, true, "out", true, 0, 2, false, 0, 'm'},
    {{"in.tbb", "out", "-m", "-m"}, true, "out", false, 64, 2, false, 0, 'm'},
    {{"in.tbb", "-m-"}, false},
    {{"Mail", "-r"}, true, nullptr, false, 64, 2, true},
    {{"Mail", "-R", "out", "-a:3"}, true, "out", true, 64, 3, true},
    {{"Mail", "-j2", "-r"}, true, nullptr, false, 64, 2, true, 2},
    {{"Mail", "-r", "-J64"}, true, nullptr, false, 64, 2, true, 64},
    {{"Mail", "-r", "-j1", "-j0x10"}, true, nullptr, false, 64, 2, true, 16},
    {{"Mail", "-rf"}, false},
    {{"Mail", "-j2"}, false},
    {{"Mail", "-r", "-j"}, false},
    {{"Mail", "-r", "-j0"}, false},
    {{"Mail", "-r", "-j65"}, false},
    {{"Mail", "-r", "-j-1"}, false},
    {{"Mail", "-r", "-j2x"}, false},
};

TEST(CommandLineTest, CommonRules) {
  for (const Case& c : kCommon) {
    Check(c, false);
    Check(c, true);
  }
}

TEST(CommandLineTest, SlashSwitchesOnlyWhereAsked) {
  const Case withSlash[] = {
      {{"in.tbb", "/a"}, true, nullptr, true, 0, 2},
      {{"in.tbb", "/A"}, true, nullptr, true, 0, 2},
      {{"in.tbb", "/d"}, true, nullptr, false, 64, 2},
      {{"in.tbb", "/M"}, true, nullptr, false, 64, 2, false, 0, 'm'},
      {{"in.tbb", "/?"}, false},
      {{"in.tbb", "/"}, false},
      {{"in.tbb", "/home/me/out.mbx"}, false},
      {{"/x", "-a"}, true, nullptr, true, 0, 2},
      {{"C:\\Mail", "/R", "/j3"}, true, nullptr, false, 64, 2, true, 3},
  };
  const Case withoutSlash[] = {
      {{"in.tbb", "/a"}, true, "/a", false, 64, 2},
      {{"in.tbb", "/home/me/out.mbx"}, true, "/home/me/out.mbx", false, 64, 2},
      {{"/home/me/mail/messages.tbb", "/home/me/out.mbx", "-a"},
       true,
       "/home/me/out.mbx",
       true,
       0,
       2},
      {{"in.tbb", "/a", "/b"}, false},
  };
  for (const Case& c : withSlash) Check(c, true);
  for (const Case& c : withoutSlash) Check(c, false);
}

TEST(CommandLineTest, InputAndMailboxNames) {
  EXPECT_STREQ("messages.tbb", ResolveInputName("*"));
  EXPECT_STREQ("messages.tbb", ResolveInputName("*.tbb"));
  EXPECT_STREQ("in.tbb", ResolveInputName("in.tbb"));
  struct {
    const char* input;
    const char* mailbox;
  } names[] = {
      {"base", "base.mbx"},
      {"base.tbb", "base.mbx"},
      {"a.b.tbb", "a.b.mbx"},
      {"base.", "base.mbx"},
      {".\\base", ".mbx"},
      {"mail.old\\base", "mail.mbx"},
      {"mail.old/base", "mail.mbx"},
      {"base.mbx", "base.mbx"},
      {"", ".mbx"},
  };
  for (const auto& n : names) EXPECT_EQ(n.mailbox, Derived(n.input)) << n.input;
  EXPECT_EQ("base.maildir", Derived("base.tbb", 'm'));
  EXPECT_EQ("mail.maildir", Derived("mail.old/base", 'm'));
}

TEST(CommandLineTest, UsageTextHasItsFifteenLines) {
  std::string usage = kUsageText;
  EXPECT_EQ(std::string::npos, usage.find('%'));
  int lines = 0;
  for (char c : usage) lines += c == '\n';
  EXPECT_EQ(15, lines);
  EXPECT_EQ('\n', usage.back());
}

// --help names every switch that chooses an output kind, and every kind
// an output's name chooses, with an example.
TEST(CommandLineTest, HelpNamesEveryOutputKind) {
  const std::string help = MoreHelpText();
  for (int i = 0; i < kOutputKindCount; ++i) {
    const OutputKind& kind = kOutputKinds[i];
    if (kind.letter == '\0' && kind.namesKind == nullptr) continue;
    if (kind.letter != '\0') {
      EXPECT_NE(std::string::npos,
                help.find(std::string("\n  -") + kind.letter + " "))
          << kind.name;
    }
    EXPECT_NE(std::string::npos, help.find(kind.example)) << kind.name;
  }
}

// An output name that is a URL chooses its kind; a switch for another
// kind beside it is refused without repeating the name.
TEST(CommandLineTest, AnOutputUrlChoosesItsKind) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    bool byName;  // the kind its URL names was chosen
  } kCases[] = {
      {{"in.tbb", "imaps://me@host/Box"}, true, true},
      {{"in.tbb", "IMAP://me@host"}, true, true},
      {{"Mail", "imap://me@host:143/A/B", "-r", "-j3", "-l"}, true, true},
      {{"in.tbb", "imaps://me:secret@host/Box"}, true, true},  // refused later
      {{"in.tbb", "imapx://me@host/Box"}, true, false},
      {{"in.tbb", "imaps.mbx"}, true, false},
      {{"in.tbb", "imaps://me:secret@host/Box", "-m"}, false, false},
      {{"in.tbb", "-e", "imaps://me@host/Box"}, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[1]);
    auto p = std::make_unique<Parsed>();
    p->args = c.args;
    p->args.insert(p->args.begin(), "korvane");
    for (std::string& a : p->args) p->argv.push_back(&a[0]);
    std::string problem;
    ASSERT_EQ(c.ok,
              ParseCommandLine(static_cast<int>(p->args.size()), p->argv.data(),
                               false, &p->settings, &problem));
    EXPECT_EQ(std::string::npos, problem.find("secret")) << problem;
    if (c.ok) {
      // The account's kind, which its URL chose.
      EXPECT_EQ(c.byName, p->settings.Output().namesKind != nullptr);
    }
  }
}

}  // namespace
