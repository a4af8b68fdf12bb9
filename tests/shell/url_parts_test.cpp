/*
 * Checks split_url and percent_decode against tables: each well-formed URL must yield its
 * lower-cased scheme, optional host, path and optional query with user, port and fragment dropped,
 * and each malformed input must yield no value at all.
 */
#include "shell/url_parts.h"

#include <gtest/gtest.h>

namespace tarvix::shell {
namespace {

TEST(UrlParts, SplitsWhatThePoliciesLookAt) {
  struct Case {
    const char* name;
    const char* url;
    const char* scheme;
    std::optional<std::string> host;
    const char* path;
    std::optional<std::string> query;
  };
  const Case cases[] = {
      {"editing page", "tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage#page=3", "tarvix-app",
       "localhost", "/pdfjs/web/viewer.html", "tarvix=caviardage"},
      {"file", "file:///home/a/b.pdf#page=2", "file", "", "/home/a/b.pdf", std::nullopt},
      {"user, port and upper-case scheme", "HTTPS://me@example.org:8080?x", "https", "example.org", "", "x"},
      {"bracketed address keeps its colons", "http://[::1]/x", "http", "[::1]", "/x", std::nullopt},
      {"no authority", "mailto:a@b.c?subject=x", "mailto", std::nullopt, "a@b.c", "subject=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parts = split_url(c.url);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->path, c.path);
    EXPECT_EQ(parts->query, c.query);
  }
  // Rejected inputs: an empty scheme, a scheme starting with a digit, no colon at all, and a space
  // inside the scheme.
  for (const char* bad : {"", ":x", "1a:x", "no scheme", "a b:c"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(split_url(bad).has_value());
  }
}

TEST(UrlParts, PercentDecoding) {
  EXPECT_EQ(percent_decode("/a%20b%C3%A9"), "/a b\xC3\xA9");
  // A lone percent, a single hex digit, non-hex digits and an encoded NUL byte all fail instead of
  // passing through.
  for (const char* bad : {"%", "%4", "%zz", "a%00b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(percent_decode(bad).has_value());
  }
}

}  // namespace
}  // namespace tarvix::shell
