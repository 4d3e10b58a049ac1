#include "spell/spell_suggest.h"

#include <algorithm>
#include <memory>

#include "files/utf8_text.h"

namespace vaxel {

std::vector<std::string> merge_suggestions(const std::vector<std::vector<std::string>>& lists) {
  std::size_t longest = 0;
  for (const auto& list : lists) longest = std::max(longest, list.size());
  std::vector<std::string> merged;
  for (std::size_t k = 0; k < longest; ++k) {
    for (const auto& list : lists) {
      if (k >= list.size()) continue;
      if (std::find(merged.begin(), merged.end(), list[k]) == merged.end()) merged.push_back(list[k]);
    }
  }
  return merged;
}

std::vector<std::string> suggest_words(std::string_view word, const std::vector<std::string>& codes,
                                       DictionaryCache& cache, const std::vector<std::string>& folders) {
  std::vector<std::shared_ptr<Dictionary>> dictionaries;
  for (const std::string& code : codes) {
    if (auto dictionary = cache.load(code, folders)) dictionaries.push_back(std::move(dictionary));
  }
  if (dictionaries.empty()) return {};
  // Too long to suggest for: the answer is empty whether or not a dictionary
  // accepts it, so neither check runs. Bytes that are not UTF-8 cannot be a
  // word of a UTF-8 dictionary.
  if (word.empty() || word.size() > kMaxSuggestWordBytes || !is_valid_utf8(word)) return {};
  const std::string text(word);
  for (const auto& dictionary : dictionaries) {
    if (dictionary->accepts(text)) return {};
  }
  std::vector<std::vector<std::string>> lists;
  lists.reserve(dictionaries.size());
  for (const auto& dictionary : dictionaries) lists.push_back(dictionary->suggestions(text));
  auto merged = merge_suggestions(lists);
  if (merged.size() > kMaxSuggestions) merged.resize(kMaxSuggestions);
  return merged;
}

std::vector<std::string> spell_suggest(std::string_view word, const std::vector<std::string>& codes) {
  return suggest_words(word, codes, dictionary_cache(), dictionary_folders());
}

}  // namespace vaxel
