/*
 * Checks serve_page, which answers requests for the program's own pages from an app context built
 * from the embedded assets. It also checks the page interface helpers that build the script given
 * to pages, the event scripts and the caller origin. The first test compares the served index page
 * byte for byte with the built file under TARVIX_BINARY_DIR, so the pages must be built before it
 * runs.
 */
#include "shell/page_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/asset_table.h"
#include "base/json.h"
#include "shell/page_interface.h"

namespace tarvix::shell {
namespace {

// This returns the value of the first header with exactly this name, or an empty string when there
// is none, which the tests read as "no header".
std::string header(const platform::PageResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

class PageServer : public ::testing::Test {
 protected:
  config::AppContext context_ = *config::build_app_context(config::embedded_assets());
};

TEST_F(PageServer, ServesTheBuiltPagesWithTheirPolicy) {
  std::ifstream file(std::string(TARVIX_BINARY_DIR) + "/pages/index.html", std::ios::binary);
  const platform::Bytes built((std::istreambuf_iterator<char>(file)), {});
  ASSERT_FALSE(built.empty());

  auto response = serve_page(context_, "/index.html");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, built);
  EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
  const std::string policy = header(response, "Content-Security-Policy");
  // The policy admits the program's own scripts plus hashed inline ones. It lets pages connect to
  // the ipc scheme, the app origin, blob and data URLs.
  EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-")) << policy;
  EXPECT_NE(policy.find("connect-src 'self' ipc: tarvix-app://localhost blob: data:"), std::string::npos);
}

TEST_F(PageServer, ScriptsAndMissingPaths) {
  auto script = serve_page(context_, "/preambule.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_TRUE(script.content_type.starts_with("text/javascript")) << script.content_type;
  // Scripts are served with no policy header.
  EXPECT_TRUE(header(script, "Content-Security-Policy").empty());

  // Paths are looked up exactly: an upper-case name, a missing leading slash, an unknown file and
  // a ".." segment all give 404.
  for (const char* path : {"/INDEX.html", "index.html", "/nope.html", "/../index.html"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(serve_page(context_, path).status, 404);
  }
}

TEST(PageInterface, EndpointAndEventsAreEncodedAsData) {
  const std::string script = page_interface_script("tarvix-app://localhost");
  EXPECT_NE(script.find("const endpoint = \"tarvix-app://localhost/ipc/\";"), std::string::npos);
  // A raw body's length goes with it, under the header the platform reads.
  EXPECT_NE(script.find("headers[\"" + std::string(kBodyLengthHeader) + "\"] = String(args.byteLength);"),
            std::string::npos);
  // The script is filled in from a template. Any "@" left over means a substitution was missed.
  EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder is left in the script";

  // The event name is written as a quoted JavaScript string with its quote escaped, so it cannot
  // close the string. The payload, already JSON, is inserted unchanged.
  const std::string event = event_script("tarvix://ui-state\");alert(1);//", R"({"document":"</script>"})");
  EXPECT_EQ(event,
            "window.__TARVIX__ && window.__TARVIX__._emit(\"tarvix://ui-state\\\");alert(1);//\", "
            "{\"document\":\"</script>\"});");
}

TEST(PageInterface, CallerOrigin) {
  struct Case {
    const char* name;
    const char* origin;
    const char* referer;
    const char* expected;
  };
  // An Origin header is used as it stands. Without one, the origin is the Referer's scheme and
  // host, with path, query and fragment dropped. With neither header, or with a Referer lacking a
  // host or a scheme, the result is "null".
  const Case cases[] = {
      {"cross-origin request", "https://example.com", "https://example.com/a.html", "https://example.com"},
      {"opaque origin", "null", "", "null"},
      {"same-origin page", "", "tarvix-app://localhost/nocturne.html", "tarvix-app://localhost"},
      {"same-origin with query", "", "tarvix-app://localhost?x=1", "tarvix-app://localhost"},
      {"viewer page", "", "tarvix-app://localhost/pdfjs/web/viewer.html#page=2", "tarvix-app://localhost"},
      {"nothing at all", "", "", "null"},
      {"no host", "", "tarvix-app:///index.html", "null"},
      {"not a URL", "", "localhost/index.html", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(caller_origin(c.origin, c.referer), c.expected);
  }
}

}  // namespace
}  // namespace tarvix::shell
