/*
 * Finds, checks and loads Hunspell dictionaries, and answers spelling questions through them.
 * DictionaryCache::load validates the code, then searches the folders and builds a Dictionary
 * under the cache lock, storing only successful results. Callers share ownership of what they get
 * and query it under that dictionary's own lock, so a slow load does not hold up spelling checks
 * on dictionaries already handed out.
 */
#include "spell/dictionary_cache.h"

#include <hunspell/hunspell.hxx>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "files/utf8_text.h"
#include "platform/app_folders.h"

namespace vaxel {
namespace {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string bytes = std::move(text).str();
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

// Looks only for the ".dic" file; the first folder with one wins, and if its ".aff" is missing the
// load fails without trying later folders.
std::optional<std::filesystem::path> folder_holding(std::string_view code,
                                                    const std::vector<std::string>& folders) {
  const std::string dic = std::string(code) + ".dic";
  for (const std::string& folder : folders) {
    std::error_code ec;
    std::filesystem::path candidate = std::filesystem::path(folder) / dic;
    // The error_code overload makes an unreadable folder count as not holding the file. A thrown
    // error would instead reach load's catch block and disable the cache.
    if (std::filesystem::is_regular_file(candidate, ec)) return std::filesystem::path(folder);
  }
  return std::nullopt;
}

std::shared_ptr<Dictionary> build_dictionary(const std::filesystem::path& folder, std::string_view code) {
  const std::filesystem::path aff = folder / (std::string(code) + ".aff");
  const std::filesystem::path dic = folder / (std::string(code) + ".dic");
  // Both files must be readable UTF-8 text before the checker sees them: the
  // checker reads them again itself and only reports failures on stderr.
  if (!read_utf8_file(aff) || !read_utf8_file(dic)) return nullptr;
  auto dictionary = std::make_shared<Dictionary>(aff.string(), dic.string());
  // Words arrive as UTF-8; a dictionary in another encoding would compare bytes
  // of different encodings and answer nonsense.
  if (dictionary->encoding() != "UTF-8") return nullptr;
  return dictionary;
}

}  // namespace

Dictionary::Dictionary(const std::string& aff_path, const std::string& dic_path)
    : checker_(std::make_unique<Hunspell>(aff_path.c_str(), dic_path.c_str())) {}

// Defined here because the header only forward-declares Hunspell, and unique_ptr needs the
// complete type to delete it.
Dictionary::~Dictionary() = default;

bool Dictionary::accepts(const std::string& word) {
  std::lock_guard guard(lock_);
  return checker_->spell(word);
}

std::vector<std::string> Dictionary::suggestions(const std::string& word) {
  std::lock_guard guard(lock_);
  return checker_->suggest(word);
}

std::string Dictionary::encoding() {
  std::lock_guard guard(lock_);
  return checker_->get_dict_encoding();
}

// The code becomes part of a file name, so ruling out slashes and dots keeps lookups inside the
// given folders.
bool is_dictionary_code(std::string_view code) {
  if (code.empty()) return false;
  for (char c : code) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && c != '_') return false;
  }
  return true;
}

std::vector<std::string> dictionary_folders() {
  auto bundled = resolve_resource("dictionaries");
  return {bundled ? *bundled : std::string(), "/usr/share/hunspell", "/usr/share/myspell"};
}

std::shared_ptr<Dictionary> DictionaryCache::load(std::string_view code,
                                                  const std::vector<std::string>& folders) {
  if (!is_dictionary_code(code)) return nullptr;
  std::lock_guard guard(lock_);
  // Tested before the lookup, so after such a failure even dictionaries already loaded are no
  // longer handed out. Pointers given out earlier remain valid.
  if (poisoned_) return nullptr;
  // The key is the code alone: a later call with other folders still gets the dictionary loaded
  // first.
  if (auto it = loaded_.find(code); it != loaded_.end()) return it->second;
  try {
    auto folder = folder_holding(code, folders);
    if (!folder) return nullptr;
    auto dictionary = build_dictionary(*folder, code);
    if (!dictionary) return nullptr;
    // Reached only on success, so a dictionary installed later is found by the next call.
    loaded_.emplace(std::string(code), dictionary);
    return dictionary;
  } catch (...) {
    // A load that failed half-way may have left the checker library in an
    // unknown state; no further dictionary is trusted.
    poisoned_ = true;
    return nullptr;
  }
}

DictionaryCache& dictionary_cache() {
  // The language initialises a local static once, even when several threads make the first call
  // together.
  static DictionaryCache cache;
  return cache;
}

}  // namespace vaxel
