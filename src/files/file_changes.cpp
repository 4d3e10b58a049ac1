/*
 * Turns a change into a file's full next text and holds the latest texts by path. next_text alters
 * nothing held: the caller passes its result to keep once the write succeeded, or calls forget.
 */
#include "files/file_changes.h"

#include <algorithm>

#include "files/text_splice.h"
#include "files/utf8_text.h"

namespace vaxel {

Result<HeldText> HeldFileTexts::next_text(std::string_view path, const FileTextChange& change,
                                          std::string_view body) const {
  if (!change.base) return HeldText{std::string(body), utf16_length(body)};
  auto it = std::find_if(files_.begin(), files_.end(), [&](const File& f) { return f.path == path; });
  // A change only fits the very text it was made against.
  if (it == files_.end() || it->version != *change.base || it->text.units != change.length) {
    return fail(std::string(kFileOutOfStepMessage));
  }
  auto text = spliced_text(it->text.text, it->text.units, change.at, change.remove, body);
  if (!text) return fail(std::string(kFileOutOfStepMessage));
  // The new length needs no recount of the whole text: 100 units, 3 removed, 5 inserted make 102.
  return HeldText{std::move(*text), change.length - change.remove + utf16_length(body)};
}

// Forgetting first leaves one entry per path and moves it to the newest end. The counter is shared
// by all paths.
std::uint64_t HeldFileTexts::keep(std::string_view path, HeldText text) {
  forget(path);
  files_.push_back({std::string(path), std::move(text), ++versions_});
  if (files_.size() > kMaxFiles) files_.pop_front();
  return versions_;
}

void HeldFileTexts::forget(std::string_view path) {
  std::erase_if(files_, [&](const File& f) { return f.path == path; });
}

}  // namespace vaxel
