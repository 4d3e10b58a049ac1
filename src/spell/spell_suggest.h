#pragma once
// Suggestions for one word from one or more dictionaries.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "spell/dictionary_cache.h"

namespace vaxel {

inline constexpr std::size_t kMaxSuggestions = 5;
// Suggestion search is the checker's expensive part; longer words get none.
inline constexpr std::size_t kMaxSuggestWordBytes = 360;

// Lists merged round-robin (k-th of each list in turn), without repeats.
std::vector<std::string> merge_suggestions(const std::vector<std::vector<std::string>>& lists);

// At most five replacements for `word`: none when no dictionary loads, when
// any dictionary accepts the word, or when the word is too long.
std::vector<std::string> suggest_words(std::string_view word, const std::vector<std::string>& codes,
                                       DictionaryCache& cache, const std::vector<std::string>& folders);

// The command: the process's cache and the standard folders.
std::vector<std::string> spell_suggest(std::string_view word, const std::vector<std::string>& codes);

}  // namespace vaxel
