/*
 * Keeps a response within fixed limits while it is still arriving. Headers and body are taken as
 * raw bytes and cut on entry; turning them into UTF-8 waits until the end, in pairs() and
 * decode_body, because a character may be split between chunks.
 */
#include "http/http_response.h"

#include <algorithm>

#include "files/utf8_text.h"

namespace vaxel {
namespace {

// No character among the first 8,192 can start past this many bytes.
constexpr std::size_t kMaxStoredValueBytes = kMaxHeaderValueChars * 4;

}  // namespace

void ResponseHeaders::add(std::string_view name, std::string_view value) {
  std::string lower = ascii_lower(name);
  std::string stored(value.substr(0, kMaxStoredValueBytes));
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.name == lower; });
  if (it != groups_.end()) {
    it->values.push_back(std::move(stored));
  } else {
    std::size_t kept = 0;
    for (const auto& g : groups_) kept += g.values.size();
    // A new name goes after all the groups, so with 100 values held it has no place.
    if (kept >= kMaxResponseHeaderPairs) return;  // would land past the first 100 pairs
    groups_.push_back(Group{std::move(lower), {std::move(stored)}});
  }
  trim_to_limit();
}

void ResponseHeaders::trim_to_limit() {
  std::size_t kept = 0;
  for (auto& g : groups_) {
    std::size_t room = kMaxResponseHeaderPairs - std::min(kept, kMaxResponseHeaderPairs);
    // A late value for an early name pushes out the tail: with one value of a and 99 of b, a
    // second a leaves room for 98 of b.
    if (g.values.size() > room) g.values.resize(room);
    kept += g.values.size();
  }
  // A name none of whose values fits can never be answered again.
  std::erase_if(groups_, [](const Group& g) { return g.values.empty(); });
}

std::vector<HeaderPair> ResponseHeaders::pairs() const {
  std::vector<HeaderPair> out;
  for (const auto& g : groups_) {
    for (const auto& v : g.values) {
      // Invalid bytes are replaced before the cut, so the character limit applies to the final
      // text.
      std::string text = lossy_utf8(v);
      out.emplace_back(g.name, std::string(utf8_prefix(text, kMaxHeaderValueChars)));
    }
  }
  return out;
}

// The pointer refers into groups_, so it must not be kept across a later add or clear.
const std::string* ResponseHeaders::first(std::string_view lower_name) const {
  for (const auto& g : groups_)
    if (g.name == lower_name && !g.values.empty()) return &g.values.front();
  return nullptr;
}

void BodyBuffer::expect(std::size_t announced_size) {
  bytes_.reserve(std::min(announced_size, kMaxBodyBytes));
}

bool BodyBuffer::add(std::string_view chunk) {
  std::size_t room = kMaxBodyBytes - bytes_.size();
  // A body of exactly 1,048,576 bytes is whole; it takes one more byte to mark it as truncated.
  if (chunk.size() > room) {
    bytes_.append(chunk.substr(0, room));
    truncated_ = true;
    return false;
  }
  bytes_.append(chunk);
  return true;
}

BodyText decode_body(std::string bytes, bool truncated) {
  if (is_valid_utf8(bytes)) return {std::move(bytes), false};
  // A cut can fall inside the last character; only that one may be broken.
  if (truncated) {
    // For example, a cut body ending in E2 82 after the letter a is shortened to a, not called
    // binary.
    if (auto flaw = first_utf8_flaw(bytes); flaw && flaw->cut_short) {
      bytes.resize(flaw->at);
      return {std::move(bytes), false};
    }
  }
  return {std::string(), true};
}

}  // namespace vaxel
