/*
 * Checks how a request path becomes an entry of the embedded asset table, how that entry's bytes
 * are unpacked and which content type its path gets. The small fixture table stands in for the
 * application's assets. Lookup and unpacking are separate steps: an entry holds the place of a
 * compressed stream, and the table is needed again to read it.
 */
#include <gtest/gtest.h>

#include "fixture_assets.h"
#include "shell/asset_table.h"
#include "shell/assets.h"

namespace {

using tavro::shell::content_type_for;
using tavro::shell::decompress_asset;
using tavro::shell::fixture_assets;
using tavro::shell::resolve_asset;

// A path without an entry of its own still gets an answer, the entry page, so a missing script
// yields HTML and not null. "/about/?x" style requests lose query and slash before ".html" is
// tried.
TEST(AssetLookup, RequestPathsResolveThroughTheFallbackChain) {
  struct Case {
    const char* request;
    const char* entry;
  } cases[] = {
      {"/index.html", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/about", "/about.html"},      // path + ".html"
      {"/about/", "/about.html"},     // trailing slash ignored
      {"/docs", "/docs/index.html"},  // path + "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/favicon.png?v=2", "/favicon.png"},  // query ignored
      {"/about?x=1#top", "/about.html"},
      {"/assets/with%20space.txt", "/assets/with space.txt"},  // percent-decoded
      {"/assets/app%2Ejs", "/assets/app.js"},
      {"/chat", "/index.html"},  // the router's routes get the entry page
      {"/me/profile", "/index.html"},
      {"/assets/missing-1234.js", "/index.html"},  // the fallback ignores the extension
      {"/%zz", "/index.html"},                     // a malformed escape is kept as it stands
      {"/INDEX.HTML", "/index.html"},              // keys are case-sensitive: falls back
  };
  for (const auto& c : cases) {
    const auto* e = resolve_asset(fixture_assets(), c.request);
    ASSERT_NE(e, nullptr) << c.request;
    EXPECT_EQ(e->path, c.entry) << c.request;
  }
}

TEST(AssetLookup, IdenticalFilesShareOneStreamAndDecompressToTheirBytes) {
  const auto& t = fixture_assets();
  const auto* a = t.find("/favicon.png");
  const auto* b = t.find("/assets/mark-1a2b3c4d.png");
  ASSERT_TRUE(a && b);
  // Equal offset and size mean that two paths point at one stored stream, so unpacking either
  // gives the same bytes.
  EXPECT_EQ(a->offset, b->offset);
  EXPECT_EQ(a->size, b->size);
  auto bytes = decompress_asset(t, *b);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "mark-bytes");
  auto page = decompress_asset(t, *t.find("/index.html"));
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<title>Tavro</title>"), std::string::npos);
}

// The last fallback is itself a table entry, so null is the answer when "/index.html" is absent
// too.
TEST(AssetLookup, AnEmptyTableHasNoAnswer) {
  tavro::shell::AssetTable empty{};
  EXPECT_EQ(resolve_asset(empty, "/index.html"), nullptr);
  EXPECT_EQ(resolve_asset(empty, "/x"), nullptr);
}

TEST(AssetLookup, ContentTypeByKind) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-1a2b3c4d.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/index-1a2b3c4d.css"), "text/css");
  EXPECT_EQ(content_type_for("/tavro-mark.png"), "image/png");
  EXPECT_EQ(content_type_for("/fonts/Symbol-Light.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/KaTeX_Main-Regular.woff"), "font/woff");
  EXPECT_EQ(content_type_for("/assets/KaTeX_Main-Regular.ttf"), "font/ttf");
  // Without an extension there is nothing to go by, and the generic binary type is used.
  EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

}  // namespace
