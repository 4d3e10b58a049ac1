#pragma once
// The recovery session held here as the texts it stores, so that while the user
// types the page sends what changed in each document instead of megabytes about
// once a second. The file written is the very JSON text the page makes of the
// whole record: {"tabs":[{"path":…,"content":…},…]} without white space.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answer.h"
#include "bridge/result.h"

namespace vaxel {

// One document of the record. `units` is the content's length in UTF-16 code
// units, the measure of every offset the page sends.
struct SessionDocument {
  std::optional<std::string> path;
  std::string content;
  std::size_t units = 0;
};

// One document of a change. Without `base_units` its whole text is the next
// `insert` units of the body; with it, the text held at the same place of the
// record (of that length and path) has `remove` units at `at` replaced by them.
struct SessionDocumentChange {
  std::optional<std::string> path;
  std::optional<std::size_t> base_units;
  std::size_t at = 0;
  std::size_t remove = 0;
  std::size_t insert = 0;
};

// The answer to changes made against another record than the one held: the
// page then sends the whole texts.
inline constexpr std::string_view kSessionOutOfStepMessage = "session changes do not fit the stored session";

// The changes of a call: an array of {path, length?, at, remove, insert}.
Result<std::vector<SessionDocumentChange>> read_session_changes(const Json& tabs);

class SessionTexts {
 public:
  // The record after `changes`, made against the record of version `base`, their
  // inserted texts taken from `body` in order. Refused when a change does not fit
  // what is held or the body is not exactly the inserted texts.
  Result<std::vector<SessionDocument>> apply(std::optional<std::uint64_t> base,
                                             const std::vector<SessionDocumentChange>& changes,
                                             std::string_view body) const;

  // Holds `record` as what the session file stores; answers its version.
  std::uint64_t keep(std::vector<SessionDocument> record);

  // The file no longer stores a record held here (written verbatim, or removed).
  void forget();

 private:
  std::vector<SessionDocument> record_;
  std::uint64_t version_ = 0;
  bool held_ = false;
};

// The JSON text of the record, byte for byte what the page's JSON.stringify of
// {tabs} gives for valid Unicode text.
std::string session_record_json(const std::vector<SessionDocument>& record);

}  // namespace vaxel
