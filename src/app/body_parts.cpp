/*
 * Joins the numbered parts of long request bodies, keeping for each upload id the text so far and
 * the index that must come next.
 */
#include "app/body_parts.h"

#include <algorithm>
#include <charconv>

#include "files/asset_store.h"

namespace vaxel {
namespace {

struct Label {
  std::string_view id;
  std::size_t index = 0;
};

// Splits at the last colon, so "a:b:2" gives id "a:b" and index 2. "a:", ":2", "a:-1" and "a:2x"
// are rejected. The id is a view into `label`.
std::optional<Label> read_label(std::string_view label) {
  auto colon = label.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Label out{label.substr(0, colon)};
  std::string_view digits = label.substr(colon + 1);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out.index);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

}  // namespace

Result<std::optional<std::string>> BodyParts::add(std::string_view label, std::string part, bool more) {
  auto read = read_label(label);
  if (!read) return fail(std::string(kInvalidRequestBodyMessage));
  auto it = std::find_if(uploads_.begin(), uploads_.end(), [&](const Upload& u) { return u.id == read->id; });
  if (read->index == 0) {
    if (it != uploads_.end()) uploads_.erase(it);
    uploads_.push_back(Upload{std::string(read->id)});
    // With four uploads open, a fifth pushes out the one started first. The new upload is at the
    // back, so it stays.
    if (uploads_.size() > kMaxOpenUploads) uploads_.pop_front();
    it = std::prev(uploads_.end());
  } else if (it == uploads_.end() || it->next != read->index) {
    if (it != uploads_.end()) uploads_.erase(it);
    return fail(std::string(kInvalidRequestBodyMessage));
  }
  // The first part is taken as it is; the ones after it are added to it.
  if (it->body.empty()) it->body = std::move(part);
  else it->body += part;
  // A repeated or skipped index no longer matches `next` and drops the upload.
  ++it->next;
  if (more) return std::optional<std::string>();
  std::string whole = std::move(it->body);
  uploads_.erase(it);
  return std::optional<std::string>(std::move(whole));
}

}  // namespace vaxel
