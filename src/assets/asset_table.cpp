/*
 * Looks up an embedded asset by key and decompresses it into a new buffer at each call.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace vaxel {

std::optional<Asset> find_asset(std::string_view key) {
  const AssetEntry* begin = generated::kAssets;
  const AssetEntry* end = begin + generated::kAssetCount;
  // Binary search: the table must be sorted by key in byte order, or existing assets would be
  // missed.
  const AssetEntry* it = std::lower_bound(
      begin, end, key, [](const AssetEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  if (it == end || std::string_view(it->key) != key) return std::nullopt;

  Asset asset{std::string(it->size, '\0'), it->mime};
  // Goes in as the buffer's capacity and comes back as the bytes written; a count other than the
  // recorded size is treated as not found.
  std::size_t decoded = it->size;
  auto status = BrotliDecoderDecompress(it->compressed_size, vaxel_assets_blob + it->offset, &decoded,
                                        reinterpret_cast<std::uint8_t*>(asset.bytes.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
  return asset;
}

std::vector<std::string> script_hashes() {
  return {generated::kScriptHashes, generated::kScriptHashes + generated::kScriptHashCount};
}

}  // namespace vaxel
