#include "http/http_response.h"

#include <algorithm>

#include "files/utf8_text.h"

namespace vaxel {
namespace {

// No character among the first 8,192 can start past this many bytes.
constexpr std::size_t kMaxStoredValueBytes = kMaxHeaderValueChars * 4;

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Bytes a UTF-8 sequence starting with `lead` needs, or 0 for a byte that cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// True when `tail` is the beginning of a well-formed multi-byte sequence, cut short.
bool is_unfinished_character(std::string_view tail) {
  if (tail.empty()) return false;
  auto lead = static_cast<unsigned char>(tail[0]);
  std::size_t need = sequence_length(lead);
  if (need == 0 || tail.size() >= need) return false;
  for (std::size_t i = 1; i < tail.size(); ++i) {
    auto b = static_cast<unsigned char>(tail[i]);
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    if (b < lo || b > hi) return false;
  }
  return true;
}

}  // namespace

void ResponseHeaders::add(std::string_view name, std::string_view value) {
  std::string lower = lower_ascii(name);
  std::string stored(value.substr(0, kMaxStoredValueBytes));
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.name == lower; });
  if (it != groups_.end()) {
    it->values.push_back(std::move(stored));
  } else {
    std::size_t kept = 0;
    for (const auto& g : groups_) kept += g.values.size();
    if (kept >= kMaxResponseHeaderPairs) return;  // would land past the first 100 pairs
    groups_.push_back(Group{std::move(lower), {std::move(stored)}});
  }
  trim_to_limit();
}

void ResponseHeaders::trim_to_limit() {
  std::size_t kept = 0;
  for (auto& g : groups_) {
    std::size_t room = kMaxResponseHeaderPairs - std::min(kept, kMaxResponseHeaderPairs);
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
      std::string text = lossy_utf8(v);
      out.emplace_back(g.name, std::string(utf8_prefix(text, kMaxHeaderValueChars)));
    }
  }
  return out;
}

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
  if (truncated) {
    // Find the start of the last character and check that only it is broken.
    std::size_t start = bytes.size();
    while (start > 0 && bytes.size() - start < 4) {
      --start;
      if ((static_cast<unsigned char>(bytes[start]) & 0xC0) != 0x80) break;
    }
    std::string_view all(bytes);
    if (is_unfinished_character(all.substr(start)) && is_valid_utf8(all.substr(0, start))) {
      bytes.resize(start);
      return {std::move(bytes), false};
    }
  }
  return {std::string(), true};
}

}  // namespace vaxel
