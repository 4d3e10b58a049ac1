#pragma once
// Which words of a list no dictionary accepts: the page underlines those in the
// documents it shows, the whole text and not only what is typed.
#include <cstddef>
#include <string>
#include <vector>

#include "spell/dictionary_cache.h"

namespace vaxel {

// Words asked in one call at most; the page sends more in several calls.
inline constexpr std::size_t kMaxCheckedWords = 2000;
// Longer "words" are not words (a hash, a blob of data): never reported.
inline constexpr std::size_t kMaxCheckedWordBytes = 100;

// The words that none of the dictionaries of `codes` accepts, in the order
// asked; none when no dictionary loads. Words past kMaxCheckedWords are not
// looked at.
std::vector<std::string> misspelt_words(const std::vector<std::string>& words, const std::vector<std::string>& codes,
                                        DictionaryCache& cache, const std::vector<std::string>& folders);

// misspelt_words with the process's dictionaries.
std::vector<std::string> spell_check(const std::vector<std::string>& words, const std::vector<std::string>& codes);

}  // namespace vaxel
