/*
 * Checks the asset table generated from a folder of files. Each file must be one entry whose
 * stored bytes decode with brotli to exactly the file, lookups must accept only exact paths, and
 * the script hash lists must equal SHA-256 digests computed separately with OpenSSL. A damaged
 * index must yield no asset rather than read outside its blob. The same checks run on a fixture
 * table built from tests/fixtures/assets and on the table embedded from the built pages. The
 * packer is also run twice to show that its output does not change between runs.
 */
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "config/mime_type.h"

namespace tarvix::config {
// Returns the table built from the fixture folder, which the tests compare with kFixtureDir.
const AssetTable& fixture_assets();
}

namespace {

namespace fs = std::filesystem;
using tarvix::config::AssetTable;
using Bytes = std::vector<std::uint8_t>;

// TARVIX_SOURCE_DIR and TARVIX_EMBEDDED_PAGES_DIR are macros supplied at build time, so the tests
// find both folders without relying on the working directory.
const fs::path kFixtureDir = fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/assets";
const fs::path kEmbeddedPagesDir = TARVIX_EMBEDDED_PAGES_DIR;

Bytes read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // istreambuf_iterator copies raw bytes without skipping whitespace. A file that cannot be opened
  // gives an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under the folder, keyed by its asset path.
std::map<std::string, fs::path> files_under(const fs::path& root) {
  std::map<std::string, fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      // The key is '/' plus the generic relative path, so folder/pdfjs/web/x.ftl becomes
      // "/pdfjs/web/x.ftl", the form the table looks up. std::map keeps the keys sorted by byte
      // value.
      files.emplace("/" + item.path().lexically_relative(root).generic_string(), item.path());
    }
  }
  return files;
}

// The hash entry computed with OpenSSL, independently of the build tool.
std::string openssl_csp_hash(const Bytes& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr), 1);
  // Base64 of n bytes takes 4 * ceil(n / 3) characters, which fits well within 4 * EVP_MAX_MD_SIZE
  // for any digest.
  unsigned char base64[4 * EVP_MAX_MD_SIZE] = {};
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
  // The result has the policy form 'sha256-<base64>', quotes included.
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

bool is_script(const std::string& path) {
  // Only .js and .mjs files count toward the global hash list.
  return path.ends_with(".js") || path.ends_with(".mjs");
}

// Decodes one stored stream with the streaming decoder: it must finish exactly at its end.
std::optional<Bytes> decode_stream(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  Bytes out;
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The decoder reports NEEDS_MORE_OUTPUT each time the 4 KiB chunk fills. Any other result ends
  // the loop. Since the whole stream is given at once, a request for more input means the stream
  // was cut short.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[4096];
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // The call advances next_out past what it wrote, so [chunk, next_out) is exactly the new
    // output.
    out.insert(out.end(), chunk, next_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Success with input left over means the stored span is longer than the stream, so that case is
  // rejected as well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
    return std::nullopt;
  }
  return out;
}

// The global list is what script_hashes returns for any path that has no inline scripts of its
// own.
std::vector<std::string> global_hashes(const AssetTable& table) {
  // A path that is no asset has no list of its own.
  return table.script_hashes("/no such asset");
}

// Checks shared by the fixture table and the embedded one: every file of the folder is an
// entry with its exact bytes, in sorted order, and nothing else is.
void expect_table_matches_folder(const AssetTable& table, const fs::path& folder) {
  const auto files = files_under(folder);
  // When entries are missing or extra, comparing the counts first ends the check before the walk.
  ASSERT_EQ(table.size(), files.size());
  std::vector<std::string> listed;
  // for_each hands each entry's path and its stored brotli bytes. Their length must equal the
  // stored_size that find records, and they must decode to the recorded size.
  table.for_each([&](std::string_view path, std::span<const std::uint8_t> stored) {
    listed.emplace_back(path);
    SCOPED_TRACE(listed.back());
    const auto* entry = table.find(path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(stored.size(), entry->stored_size);
    const auto decoded = decode_stream(stored);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), entry->size);
  });
  std::vector<std::string> expected_order;
  for (const auto& [path, file] : files) {
    expected_order.push_back(path);
  }
  // for_each must visit entries in the map's order, which is sorted by the byte values of the
  // paths.
  EXPECT_EQ(listed, expected_order);
  for (const auto& [path, file] : files) {
    SCOPED_TRACE(path);
    // get returns the decoded bytes, which are compared with the file itself.
    const auto got = table.get(path);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, read_file(file));
  }
}

void expect_global_hashes_match_folder(const AssetTable& table, const fs::path& folder) {
  std::vector<std::string> expected;
  for (const auto& [path, file] : files_under(folder)) {
    if (is_script(path)) {
      expected.push_back(openssl_csp_hash(read_file(file)));
    }
  }
  // The table's list is compared as sorted, so the OpenSSL hashes are sorted the same way first.
  std::sort(expected.begin(), expected.end());
  const auto hashes = global_hashes(table);
  for (const auto& hash : hashes) {
    SCOPED_TRACE(hash);
    // 53 = 8 for the opening quote and "sha256-", plus 44 base64 characters for the 32-byte
    // digest, plus the closing quote.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_TRUE(hash.starts_with("'sha256-"));
    EXPECT_TRUE(hash.ends_with("'"));
  }
  EXPECT_EQ(hashes, expected);
}

TEST(FixtureAssetTable, HoldsEveryFileOfTheFolderWithItsExactBytes) {
  expect_table_matches_folder(tarvix::config::fixture_assets(), kFixtureDir);
}

TEST(FixtureAssetTable, GetFindsOnlyTheExactCaseSensitivePath) {
  const AssetTable& table = tarvix::config::fixture_assets();
  struct Case {
    const char* name;
    std::string path;
    bool found;
  };
  const Case cases[] = {
      {"page", "/index.html", true},
      {"nested", "/pdfjs/web/locale/fr/viewer.ftl", true},
      {"non-ASCII name with a blank", "/données é.txt", true},
      {"empty file", "/vide.txt", true},
      {"capitals", "/INDEX.HTML", false},
      {"one capital", "/Index.html", false},
      {"no leading slash", "index.html", false},
      {"double slash", "//index.html", false},
      {"prefix", "/index.htm", false},
      {"longer", "/index.html/", false},
      {"query kept", "/index.html?x=1", false},
      {"one byte changed", "/index.htmk", false},
      {"folder", "/pdfjs", false},
      {"root", "/", false},
      {"empty", "", false},
      {"embedded NUL", std::string("/index.html\0", 12), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // get and find must agree. Case, a missing or doubled slash, a query, an extra byte or a
    // trailing NUL each make the path a different one that misses.
    EXPECT_EQ(table.get(c.path).has_value(), c.found);
    EXPECT_EQ(table.find(c.path) != nullptr, c.found);
  }
  const auto empty = table.get("/vide.txt");
  ASSERT_TRUE(empty.has_value());
  // An empty file is found and gives an empty value, which differs from getting no value at all.
  EXPECT_TRUE(empty->empty());
}

TEST(FixtureAssetTable, PerfectHashRejectsNearMissesOfEveryPath) {
  const AssetTable& table = tarvix::config::fixture_assets();
  std::vector<std::string> paths;
  table.for_each([&](std::string_view path, std::span<const std::uint8_t>) { paths.emplace_back(path); });
  const auto is_asset = [&](const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_NE(table.find(path), nullptr);
    EXPECT_EQ(table.find(path)->path, path);
    for (std::size_t i = 0; i < path.size(); ++i) {
      std::string changed = path;
      // Flipping the lowest bit changes one byte, for example 'l' to 'm'. The result may itself be
      // another asset, so it is expected found only when it is in the list.
      changed[i] = static_cast<char>(changed[i] ^ 0x01);
      EXPECT_EQ(table.find(changed) != nullptr, is_asset(changed)) << changed;
    }
    for (std::size_t length = 0; length < path.size(); ++length) {
      // Every proper prefix, the empty string included, must miss, so a hit requires the whole
      // stored path and not just a matching hash slot.
      EXPECT_EQ(table.find(path.substr(0, length)), nullptr) << length;
    }
    EXPECT_EQ(table.find(path + "x"), nullptr);
    // A trailing NUL must also miss, so the length takes part in the comparison.
    EXPECT_EQ(table.find(path + '\0'), nullptr);
  }
}

TEST(FixtureAssetTable, GlobalScriptHashesAreTheSha256OfEveryScript) {
  const AssetTable& table = tarvix::config::fixture_assets();
  expect_global_hashes_match_folder(table, kFixtureDir);
  // The fixture folder's script files give exactly two global hashes.
  EXPECT_EQ(global_hashes(table).size(), 2u);
}

TEST(FixtureAssetTable, PagesWithoutInlineScriptsGetExactlyTheGlobalList) {
  const AssetTable& table = tarvix::config::fixture_assets();
  const auto global = global_hashes(table);
  for (const char* path : {"/nocturne.html", "/index.html", "/preambule.js", "/assets/accueil.mjs"}) {
    SCOPED_TRACE(path);
    // Pages and scripts without inline scripts get the global list unchanged.
    EXPECT_EQ(table.script_hashes(path), global);
  }
}

TEST(FixtureAssetTable, InlineScriptsOfAPageFollowTheGlobalList) {
  const AssetTable& table = tarvix::config::fixture_assets();
  // The inline hashes are sorted among themselves and appended after the global ones, not merged
  // into one sorted list.
  std::vector<std::string> own = {
      openssl_csp_hash(text_bytes("document.documentElement.dataset.theme = \"sombre\";")),
      openssl_csp_hash(text_bytes("console.log(\"prêt\");")),
  };
  std::sort(own.begin(), own.end());
  auto expected = global_hashes(table);
  expected.insert(expected.end(), own.begin(), own.end());
  EXPECT_EQ(table.script_hashes("/en-ligne.html"), expected);
}

TEST(FixtureAssetTable, DamagedIndexYieldsNoAssetInsteadOfReadingOutOfBounds) {
  const AssetTable& good = tarvix::config::fixture_assets();
  std::vector<tarvix::config::AssetEntry> entries;
  std::vector<std::uint8_t> blob;
  std::map<std::string, std::size_t> position;
  good.for_each([&](std::string_view path, std::span<const std::uint8_t> stored) {
    // Each entry is copied and its offset reset, so the new blob holds the stored streams back to
    // back in for_each order.
    auto entry = *good.find(path);
    entry.offset = static_cast<std::uint32_t>(blob.size());
    blob.insert(blob.end(), stored.begin(), stored.end());
    // position maps each path to its index in entries, so three chosen entries can be damaged
    // below.
    position.emplace(std::string(path), entries.size());
    entries.push_back(entry);
  });
  auto& page = entries[position.at("/index.html")];
  auto& script = entries[position.at("/preambule.js")];
  auto& logo = entries[position.at("/logo.png")];
  page.stored_size = static_cast<std::uint32_t>(blob.size());  // runs past the end of the blob
  script.size -= 1;                                             // decodes to more than recorded
  logo.stored_size -= 2;                                        // stream cut short
  // One bucket whose seed spreads the entries over one slot each, found here by probing so
  // that the test does not lean on the generator's own layout.
  std::vector<std::uint32_t> slots;
  std::vector<std::uint32_t> seeds;
  // There is one slot per entry, so a seed works only if the hashes modulo the count give every
  // entry a different slot.
  const auto slot_count = static_cast<std::uint32_t>(entries.size());
  // Seeds are tried from 1 upward. The assertion bounds the search, so a set of paths that never
  // fits ends the test instead of looping.
  for (std::uint32_t seed = 1; slots.empty(); ++seed) {
    ASSERT_LT(seed, 50'000'000u);
    // 0xffffffff marks a free slot, since no entry index can reach that value.
    std::vector<std::uint32_t> attempt(slot_count, 0xffffffffu);
    bool placed = true;
    for (std::uint32_t i = 0; i < slot_count && placed; ++i) {
      auto& slot = attempt[tarvix::config::asset_path_hash(entries[i].path, seed) % slot_count];
      // placed turns false at the first collision, and the loop condition then abandons this seed.
      placed = slot == 0xffffffffu;
      slot = i;
    }
    if (placed) {
      slots = attempt;
      seeds = {seed};
    }
  }
  // Builds a table from the copied entries, the new blob, the seed and the slots just found, with
  // the two lists between them left empty.
  const AssetTable damaged{tarvix::config::AssetIndex{entries, blob, {}, {}, seeds, slots}};
  EXPECT_FALSE(damaged.get("/index.html").has_value());
  EXPECT_FALSE(damaged.get("/preambule.js").has_value());
  EXPECT_FALSE(damaged.get("/logo.png").has_value());
  // An untouched entry still decodes to the same bytes, so one damaged entry does not spoil the
  // others.
  EXPECT_EQ(damaged.get("/nocturne.html"), good.get("/nocturne.html"));
  // The two lists were left empty, so even /index.html gets no hash.
  EXPECT_TRUE(damaged.script_hashes("/index.html").empty());
}

TEST(FixtureAssetTable, EmptyTableFindsNothing) {
  // A default AssetIndex has no entries, slots or seeds, and lookups on it must still miss and
  // return empty lists.
  const AssetTable empty{tarvix::config::AssetIndex{}};
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.get("/index.html").has_value());
  EXPECT_TRUE(empty.script_hashes("/index.html").empty());
}

std::string run_packer(const fs::path& out_dir) {
  fs::create_directories(out_dir);
  // Runs the packer with node on the fixture folder, writing the C++ source, the assembly and the
  // blob into out_dir. Each path is wrapped in single quotes for the shell.
  const std::string command = "node '" TARVIX_SOURCE_DIR "/tools/pack-assets.mjs' '" +
                              kFixtureDir.string() + "' '" + (out_dir / "t.cpp").string() + "' '" +
                              (out_dir / "t.S").string() + "' '" + (out_dir / "t.bin").string() +
                              "' --name=fixture_assets";
  // std::system returns 0 when the command ran and exited with status 0.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return command;
}

TEST(PackAssetsTool, SameFolderGivesTheSameBytes) {
  const fs::path root = fs::path(TARVIX_BINARY_DIR) / "tests/config/pack-twice";
  // Clearing the root first keeps output left from an earlier run from making the two results
  // match.
  fs::remove_all(root);
  run_packer(root / "a");
  run_packer(root / "b");
  // The source and the blob must be byte for byte the same across runs, so packing the same folder
  // is deterministic.
  for (const char* name : {"t.cpp", "t.bin"}) {
    SCOPED_TRACE(name);
    const Bytes first = read_file(root / "a" / name);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, read_file(root / "b" / name));
  }
  // The .S differs only by the blob path it includes.
  const Bytes asm_text = read_file(root / "a" / "t.S");
  const std::string text(asm_text.begin(), asm_text.end());
  // The .S must pull the blob in with .incbin, place it in read-only data, and mark the stack as
  // not executable through .note.GNU-stack.
  EXPECT_NE(text.find(".incbin"), std::string::npos);
  EXPECT_NE(text.find(".section .rodata"), std::string::npos);
  EXPECT_NE(text.find(".note.GNU-stack"), std::string::npos);
  fs::remove_all(root);
}

TEST(EmbeddedAssetTable, HoldsEveryFileOfTheBuiltPagesFolder) {
  const AssetTable& table = tarvix::config::embedded_assets();
  expect_table_matches_folder(table, kEmbeddedPagesDir);
  const auto home = table.get("/index.html");
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(*home, read_file(kEmbeddedPagesDir / "index.html"));
  // Lookups on the embedded table are case sensitive and need the leading slash, as with the
  // fixture table.
  EXPECT_FALSE(table.get("/INDEX.HTML").has_value());
  EXPECT_FALSE(table.get("index.html").has_value());
}

TEST(EmbeddedAssetTable, ScriptHashesAreTheGlobalListForPagesAndScripts) {
  const AssetTable& table = tarvix::config::embedded_assets();
  expect_global_hashes_match_folder(table, kEmbeddedPagesDir);
  const auto global = global_hashes(table);
  EXPECT_FALSE(global.empty());
  EXPECT_EQ(table.script_hashes("/nocturne.html"), global);
  EXPECT_EQ(table.script_hashes("/index.html"), global);
  EXPECT_EQ(table.script_hashes("/preambule.js"), global);
}

TEST(EmbeddedAssetTable, EveryViewerLocaleListedHasItsCatalogue) {
  const AssetTable& table = tarvix::config::embedded_assets();
  const auto listing = table.get("/pdfjs/web/locale/locale.json");
  // A build whose pages lack the locale listing skips this test rather than failing it.
  if (!listing) {
    GTEST_SKIP() << "the embedded pages carry no PDF.js tree";
  }
  const auto locales = nlohmann::json::parse(listing->begin(), listing->end());
  ASSERT_TRUE(locales.is_object());
  EXPECT_FALSE(locales.empty());
  // The listing maps each locale name to a file under /pdfjs/web/locale/. Each such file must be a
  // viewer.ftl present in the table.
  for (const auto& [name, file] : locales.items()) {
    SCOPED_TRACE(name);
    const std::string path = "/pdfjs/web/locale/" + file.get<std::string>();
    EXPECT_TRUE(path.ends_with("/viewer.ftl"));
    EXPECT_TRUE(table.get(path).has_value());
  }
}

TEST(MimeType, FollowsTheExtension) {
  struct Case {
    const char* path;
    std::string_view expected;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/nocturne-dAaPlC8T.js", "text/javascript; charset=utf-8"},
      {"/pdfjs/build/pdf.mjs", "text/javascript; charset=utf-8"},
      {"/tarvix-editeur.css", "text/css; charset=utf-8"},
      {"/pdfjs/web/locale/locale.json", "application/json; charset=utf-8"},
      {"/logo.png", "image/png"},
      {"/pdfjs/web/images/loading.svg", "image/svg+xml; charset=utf-8"},
      {"/pdfjs/web/images/loading-icon.gif", "image/gif"},
      {"/favicon.ico", "image/x-icon"},
      {"/pdfjs/web/wasm/openjpeg.wasm", "application/wasm"},
      {"/pdfjs/web/locale/fr/viewer.ftl", "text/plain; charset=utf-8"},
      {"/pdfjs/web/cmaps/UniJIS-UCS2-H.bcmap", "application/octet-stream"},
      {"/pdfjs/web/standard_fonts/FoxitSans.pfb", "application/x-font-type1"},
      {"/pdfjs/web/standard_fonts/LiberationSans-Regular.ttf", "font/ttf"},
      {"/fonts/a.otf", "font/otf"},
      {"/pdfjs/web/iccs/CGATS001Compat-v2-micro.icc", "application/vnd.iccprofile"},
      {"/fonts/a.woff", "font/woff"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/pdfjs/web/cmaps/LICENSE.txt", "text/plain; charset=utf-8"},
      {"/sample.pdf", "application/pdf"},
      {"/pdfjs/VERSION", "text/plain; charset=utf-8"},
      {"/pdfjs/LICENSE", "text/plain; charset=utf-8"},
      {"/LOGO.PNG", "image/png"},
      {"/README", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/pdfjs.d/noextension", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The type follows the last extension, in any case, so /LOGO.PNG is image/png. A dot in a
    // folder name does not count. Unknown extensions, names without one, a trailing dot and the
    // empty path all fall back to application/octet-stream, while VERSION and LICENSE get
    // text/plain.
    EXPECT_EQ(tarvix::config::mime_type_for(c.path), c.expected);
  }
}

}  // namespace
