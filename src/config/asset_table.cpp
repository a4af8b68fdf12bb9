/*
 * Looks up embedded assets through a two-level perfect hash over static index data and
 * decompresses their Brotli streams on demand. find resolves a path to its entry, and stored_bytes
 * checks that entry's range against the blob; get, for_each and script_hashes build on those two.
 * Each index read is bounds-checked, so a bad entry gives no result instead of reading outside the
 * data.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

namespace tarvix::config {

// FNV-1a over the path bytes from a seeded basis, then a finalising mix so that the low bits
// used by the modulo depend on every byte. tools/pack-assets.mjs computes the same function.
std::uint32_t asset_path_hash(std::string_view path, std::uint32_t seed) {
  std::uint32_t h = 0x811c9dc5u ^ (seed * 0x9e3779b9u);
  for (const char c : path) {
    h = (h ^ static_cast<std::uint8_t>(c)) * 0x01000193u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  // An empty index returns early, which also keeps the modulo operations below from dividing by
  // zero.
  if (index_.entries.empty() || index_.bucket_seeds.empty() || index_.slots.empty()) {
    return nullptr;
  }
  const std::uint32_t bucket = asset_path_hash(path, 0) % index_.bucket_seeds.size();
  const std::uint32_t seed = index_.bucket_seeds[bucket];
  const std::uint32_t slot = asset_path_hash(path, seed) % index_.slots.size();
  const std::uint32_t entry = index_.slots[slot];
  if (entry >= index_.entries.size()) {
    return nullptr;
  }
  const AssetEntry& candidate = index_.entries[entry];
  // The perfect hash sends every path, known or not, to some slot, so only this comparison rejects
  // an unknown path.
  return candidate.path == path ? &candidate : nullptr;
}

std::span<const std::uint8_t> AssetTable::stored_bytes(const AssetEntry& entry) const {
  // The sum is taken in size_t so that offset plus size cannot wrap around in 32 bits.
  const std::size_t end = std::size_t{entry.offset} + entry.stored_size;
  if (end > index_.blob.size()) {
    return {};
  }
  return index_.blob.subspan(entry.offset, entry.stored_size);
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (entry == nullptr) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> stored = stored_bytes(*entry);
  // Catches the empty span that stored_bytes returns for a range outside the blob.
  if (stored.size() != entry->stored_size) {
    return std::nullopt;
  }
  // The recorded size bounds the output: a stream that would decode to more fails instead of
  // growing the buffer.
  std::vector<std::uint8_t> bytes(entry->size);
  // A zero-size asset has no buffer to point into, so the decoder gets this one-byte sink instead.
  std::uint8_t empty_sink = 0;
  // Going in, this is the room the decoder may fill; coming out, it is how much it wrote. That
  // must equal the recorded size, so a stream that decodes short fails too.
  std::size_t decoded_size = bytes.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      stored.size(), stored.data(), &decoded_size, bytes.empty() ? &empty_sink : bytes.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

void AssetTable::for_each(
    const std::function<void(std::string_view path, std::span<const std::uint8_t> stored)>& visit)
    const {
  for (const AssetEntry& entry : index_.entries) {
    visit(entry.path, stored_bytes(entry));
  }
}

std::vector<std::string> AssetTable::script_hashes(std::string_view path) const {
  // The global hashes come first and are returned even for a path with no entry.
  std::vector<std::string> hashes(index_.global_script_hashes.begin(),
                                  index_.global_script_hashes.end());
  const AssetEntry* entry = find(path);
  if (entry == nullptr) {
    return hashes;
  }
  const std::size_t end = std::size_t{entry->hash_first} + entry->hash_count;
  // A page range that runs past the list is skipped, leaving only the global hashes.
  if (end <= index_.page_script_hashes.size()) {
    const auto own = index_.page_script_hashes.subspan(entry->hash_first, entry->hash_count);
    hashes.insert(hashes.end(), own.begin(), own.end());
  }
  return hashes;
}

}  // namespace tarvix::config
