/*
 * Checks the application context built from the embedded assets: its identity and parsed version,
 * the content security policy with its directives in a fixed order, the per-page policy that adds
 * script hashes, and the semantic version parser. The context is built from the table the build
 * embedded, so these tests depend on what was packed into it.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include "config/asset_table.h"

namespace tarvix::config {
namespace {

TEST(AppContext, IdentityAndVersion) {
  auto context = build_app_context(embedded_assets());
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->identity.product_name, "Tarvix");
  EXPECT_EQ(context->identity.version, "1.5.0");
  EXPECT_EQ(context->identity.identifier, "com.tarvix.viewer");
  EXPECT_EQ(context->identity.identifier.size(), 17u);
  EXPECT_EQ(context->version.major, 1u);
  EXPECT_EQ(context->version.minor, 5u);
  EXPECT_EQ(context->version.patch, 0u);
  EXPECT_TRUE(context->version.pre_release.empty());
  EXPECT_TRUE(context->version.build.empty());
  EXPECT_EQ(context->own_origin, "tarvix-app://localhost");
  EXPECT_EQ(context->window_icon_png.size(), 2u);  // the 256 and 64 pixel images
}

TEST(AppContext, PolicyDirectivesInOrder) {
  // The directives must come in this order, and the given origin must appear inside connect-src
  // after ipc:.
  EXPECT_EQ(content_security_policy("tarvix-app://localhost"),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; worker-src 'self' blob:; "
            "connect-src 'self' ipc: tarvix-app://localhost blob: data:");
}

TEST(AppContext, PagePolicyCarriesEveryScriptHashInScriptSrc) {
  auto context = *build_app_context(embedded_assets());
  // The page policy lists each script hash of the page. The checks below find each one after
  // "script-src" and before "style-src", that is, inside the script directive.
  const std::string policy = page_content_security_policy(context, "/nocturne.html");
  const auto hashes = embedded_assets().script_hashes("/nocturne.html");
  ASSERT_FALSE(hashes.empty());
  const auto script_src = policy.find("script-src");
  const auto style_src = policy.find("style-src");
  for (const auto& hash : hashes) {
    const auto at = policy.find(hash);
    ASSERT_NE(at, std::string::npos) << hash;
    // A hash placed after style-src would belong to the style directive and would not allow the
    // script.
    EXPECT_TRUE(at > script_src && at < style_src) << hash;
  }
}

TEST(SemanticVersion, Parses) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {{"1.5.0", true},      {"10.0.12", true}, {"1.5.0-beta.1+build.7", true},
                        {"1.5", false},       {"1.5.0.1", false}, {"01.5.0", false},
                        {"1.5.x", false},     {"", false},       {"1.5.0-", false}, {"1.5.0+", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A valid version needs exactly three numeric parts with no leading zero, and a '-' or '+'
    // must be followed by a non-empty part.
    EXPECT_EQ(parse_semantic_version(c.text).has_value(), c.valid);
  }
  // The pre-release is the text between '-' and '+', and the build is the text after '+'.
  auto full = parse_semantic_version("1.5.0-beta.1+build.7");
  EXPECT_EQ(full->pre_release, "beta.1");
  EXPECT_EQ(full->build, "build.7");
}

}  // namespace
}  // namespace tarvix::config
