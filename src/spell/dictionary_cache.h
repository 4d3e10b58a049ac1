#pragma once
// Hunspell dictionaries by code ("en_US"), loaded on first use and kept for the
// life of the process. One lock guards the whole cache (held during a load, so
// a request for a dictionary being loaded waits for it); each dictionary has a
// lock of its own because a Hunspell instance is not safe to use from two
// threads at once.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class Hunspell;

namespace vaxel {

// One loaded dictionary; its operations serialise on the dictionary's lock.
class Dictionary {
 public:
  Dictionary(const std::string& aff_path, const std::string& dic_path);
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  bool accepts(const std::string& word);
  std::vector<std::string> suggestions(const std::string& word);
  // The encoding the affix file declares ("UTF-8" for the ones we use).
  std::string encoding();

 private:
  std::mutex lock_;
  std::unique_ptr<Hunspell> checker_;
};

// A non-empty string of ASCII letters and "_" only.
bool is_dictionary_code(std::string_view code);

// Where dictionaries are looked for, in order: "dictionaries" beside the
// executable (the bare file name when that folder is unknown), then the
// system's hunspell and myspell folders.
std::vector<std::string> dictionary_folders();

class DictionaryCache {
 public:
  // The dictionary for `code` from the first folder holding "{code}.dic", or
  // null when the code is invalid, no folder has it, the files cannot be read
  // as UTF-8 or the checker refuses them. Failed loads are not remembered.
  std::shared_ptr<Dictionary> load(std::string_view code, const std::vector<std::string>& folders);

 private:
  std::mutex lock_;
  bool poisoned_ = false;  // a load failed while holding the lock
  std::map<std::string, std::shared_ptr<Dictionary>, std::less<>> loaded_;
};

// The process's one cache.
DictionaryCache& dictionary_cache();

}  // namespace vaxel
