// The destination URL: what it names, and the reasons it is refused.
#include "imap/imap_url.h"

#include <gtest/gtest.h>

namespace {

TEST(ImapUrlTest, PartsAndRefusals) {
  const struct {
    const char* url;
    bool tls;
    const char *user, *host;
    uint16_t port;
    std::vector<std::string> folder;
    const char* why;  // part of the reason, for a refused one
  } kCases[] = {
      {"imaps://me@mail.example.org/",
       true,
       "me",
       "mail.example.org",
       993,
       {},
       ""},
      {"imaps://me@mail.example.org",
       true,
       "me",
       "mail.example.org",
       993,
       {},
       ""},
      {"IMAP://me@host:1143/Archive/2001",
       false,
       "me",
       "host",
       1143,
       {"Archive", "2001"},
       ""},
      {"imaps://me%40example.org@[::1]:9993/B%C3%BCcher%20alt",
       true,
       "me@example.org",
       "::1",
       9993,
       {"B\xc3\xbc"
        "cher alt"},
       ""},
      {"imaps://a@b@imap.example.org/x%2Fy",
       true,
       "a@b",
       "imap.example.org",
       993,
       {"x/y"},
       ""},
      {"imaps://me:secret@host/", true, "", "", 0, {}, "password"},
      {"imaps://host/INBOX", true, "", "", 0, {}, "no user"},
      {"imaps://me@/x", true, "", "", 0, {}, "no host"},
      {"imaps://me@host:0/", true, "", "", 0, {}, "port"},
      {"imaps://me@host:99999/", true, "", "", 0, {}, "port"},
      {"imaps://me@host:12a/", true, "", "", 0, {}, "port"},
      {"imaps://me@[::1/", true, "", "", 0, {}, "IPv6"},
      {"imaps://me@host/a//b", true, "", "", 0, {}, "empty folder name"},
      {"imaps://me@host/a%2", true, "", "", 0, {}, "hexadecimal"},
      {"imaps://me@host/a%ZZ", true, "", "", 0, {}, "hexadecimal"},
      {"imaps://me@host/%FF", true, "", "", 0, {}, "not UTF-8"},
      {"imaps://me@host/a%0Ab", true, "", "", 0, {}, "control"},
      {"imaps://me@host/a?b", true, "", "", 0, {}, "\"?\""},
      {"https://me@host/", true, "", "", 0, {}, "imaps://"},
  };
  for (const auto& c : kCases) {
    ImapUrl url;
    std::string why;
    const bool parsed = ParseImapUrl(c.url, &url, &why);
    EXPECT_EQ(*c.why == '\0', parsed) << c.url << ": " << why;
    if (!parsed) {
      EXPECT_NE(std::string::npos, why.find(c.why)) << c.url << ": " << why;
      continue;
    }
    EXPECT_EQ(c.tls, url.implicitTls) << c.url;
    EXPECT_EQ(c.user, url.user) << c.url;
    EXPECT_EQ(c.host, url.host) << c.url;
    EXPECT_EQ(c.port, url.port) << c.url;
    EXPECT_EQ(c.folder, url.folder) << c.url;
  }
}

}  // namespace
