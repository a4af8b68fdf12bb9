// The table of pages compiled into the program: Brotli streams with their index, the script
// hashes for the content security policy, and a constant-time lookup of an asset by its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::config {

// One asset: its absolute path ("/pdfjs/web/viewer.html") and where its Brotli stream lies in
// the blob. Its own inline-script hashes are [hash_first, hash_first + hash_count) of the page
// hash list.
struct AssetEntry {
  std::string_view path;
  std::uint32_t offset = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t size = 0;
  std::uint32_t hash_first = 0;
  std::uint32_t hash_count = 0;
};

// Everything a table reads, all of it static data produced by the build step. The lookup is a
// hash-and-displace perfect hash: bucket_seeds[hash(path, 0) % buckets] is the seed whose
// hash(path, seed) % slots.size() is the slot holding the entry's index.
struct AssetIndex {
  std::span<const AssetEntry> entries;
  std::span<const std::uint8_t> blob;
  std::span<const std::string_view> global_script_hashes;
  std::span<const std::string_view> page_script_hashes;
  std::span<const std::uint32_t> bucket_seeds;
  std::span<const std::uint32_t> slots;
};

// The seeded path hash shared with the build step that computes the seeds.
std::uint32_t asset_path_hash(std::string_view path, std::uint32_t seed);

class AssetTable {
 public:
  explicit AssetTable(AssetIndex index) : index_(index) {}

  // The decompressed bytes of exactly this path (case-sensitive, leading "/"), decompressed
  // afresh at every call; none when no asset has this path.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

  // Every entry in table order (sorted by path) with its still-compressed stream.
  void for_each(
      const std::function<void(std::string_view path, std::span<const std::uint8_t> stored)>& visit)
      const;

  // The hashes of every script asset followed by the inline-script hashes of this page.
  std::vector<std::string> script_hashes(std::string_view path) const;

  std::size_t size() const { return index_.entries.size(); }

  // The index entry of this path, for callers that need sizes without decompressing.
  const AssetEntry* find(std::string_view path) const;

 private:
  std::span<const std::uint8_t> stored_bytes(const AssetEntry& entry) const;

  AssetIndex index_;
};

// The table generated from the built pages folder.
const AssetTable& embedded_assets();

}  // namespace tarvix::config
