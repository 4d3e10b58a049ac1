/*
 * Compares the word from first_info_word with "mermaid" byte by byte, lowering ASCII capitals:
 * "Mermaid" matches, "mermaids" fails on length.
 */
#include "export/mermaid_info.h"

#include "export/code_language.h"

namespace vaxel {

bool is_mermaid_info(std::string_view info) {
  const std::string_view word = first_info_word(info);
  if (word.size() != 7) return false;
  for (std::size_t i = 0; i < 7; ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "mermaid"[i]) return false;
  }
  return true;
}

}  // namespace vaxel
