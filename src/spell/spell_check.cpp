/*
 * Loads a dictionary for each language code through the cache, then runs the words past them in
 * order and collects those that none of them accepts.
 */
#include "spell/spell_check.h"

#include <memory>

#include "files/utf8_text.h"

namespace vaxel {

std::vector<std::string> misspelt_words(const std::vector<std::string>& words, const std::vector<std::string>& codes,
                                        DictionaryCache& cache, const std::vector<std::string>& folders) {
  std::vector<std::shared_ptr<Dictionary>> dictionaries;
  for (const std::string& code : codes) {
    if (auto dictionary = cache.load(code, folders)) dictionaries.push_back(std::move(dictionary));
  }
  std::vector<std::string> misspelt;
  if (dictionaries.empty()) return misspelt;
  std::size_t count = 0;
  for (const std::string& word : words) {
    // Skipped words count too, so of 2001 words the last is not looked at even when others were
    // empty.
    if (++count > kMaxCheckedWords) break;
    // Left out of the answer, not reported. The size is in bytes: 51 two-byte letters make 102 and
    // are skipped.
    if (word.empty() || word.size() > kMaxCheckedWordBytes || !is_valid_utf8(word)) continue;
    bool accepted = false;
    for (const auto& dictionary : dictionaries) {
      if (dictionary->accepts(word)) {
        accepted = true;
        break;
      }
    }
    if (!accepted) misspelt.push_back(word);
  }
  return misspelt;
}

std::vector<std::string> spell_check(const std::vector<std::string>& words, const std::vector<std::string>& codes) {
  return misspelt_words(words, codes, dictionary_cache(), dictionary_folders());
}

}  // namespace vaxel
