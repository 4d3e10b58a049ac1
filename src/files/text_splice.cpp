/*
 * Replaces a range counted in UTF-16 units inside UTF-8 text, by turning both of its ends into
 * byte offsets before any byte is copied.
 */
#include "files/text_splice.h"

#include "files/utf8_text.h"

namespace vaxel {

std::optional<std::string> spliced_text(std::string_view text, std::size_t units, std::size_t at, std::size_t remove,
                                        std::string_view inserted) {
  // Subtracting, not adding, keeps a huge `at` from wrapping round.
  if (remove > units || at > units - remove) return std::nullopt;
  auto from = utf16_advance(text, 0, at);
  auto to = from ? utf16_advance(text, *from, remove) : std::nullopt;
  if (!to) return std::nullopt;
  std::string out;
  out.reserve(text.size() - (*to - *from) + inserted.size());
  out.append(text.substr(0, *from)).append(inserted).append(text.substr(*to));
  return out;
}

}  // namespace vaxel
