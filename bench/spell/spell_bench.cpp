// Times spell_suggest over a list of words (one per line on stdin), in the
// program's own way: dictionaries loaded on the first word, then shared.
//   spell_bench LANG [LANG...] < words
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "spell/spell_suggest.h"

int main(int argc, char** argv) {
  std::vector<std::string> languages(argv + 1, argv + argc);
  std::vector<std::string> words;
  for (std::string line; std::getline(std::cin, line);)
    if (!line.empty()) words.push_back(line);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::size_t with_suggestions = 0;
  auto first_done = start;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!vaxel::spell_suggest(words[i], languages).empty()) ++with_suggestions;
    if (i == 0) first_done = Clock::now();
  }
  const auto end = Clock::now();
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::cout << words.size() << " " << with_suggestions << " " << ms(end - start) << " " << ms(first_done - start)
            << "\n";
  return 0;
}
