#pragma once
// A text the page edits, held on this side so that the page can send what
// changed instead of the whole text. The page counts in UTF-16 code units.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vaxel {

// `text` (valid UTF-8 of `units` UTF-16 units) with `remove` units at unit `at`
// replaced by `inserted`; nothing when that range passes the end or cuts a
// character in two.
std::optional<std::string> spliced_text(std::string_view text, std::size_t units, std::size_t at, std::size_t remove,
                                        std::string_view inserted);

}  // namespace vaxel
