/*
 * Rebuilds the session's texts from the edits the page sends and writes them out as JSON. Parsed
 * changes go to apply, which builds a complete new record and leaves the held one untouched, so a
 * refusal halfway changes nothing. The caller passes the result to keep once it is stored, and the
 * version returned is the base that the next splices must name. Lengths and offsets are in UTF-16
 * code units, not bytes.
 */
#include "files/session_changes.h"

#include "files/text_splice.h"
#include "files/utf8_text.h"

namespace vaxel {
namespace {

constexpr std::string_view kInvalidChangesMessage = "invalid session changes";

std::optional<std::size_t> count_of(const Json& object, const char* key) {
  auto it = object.find(key);
  // An unsigned value too large for a signed 64-bit integer turns negative in this conversion, so
  // it is refused as well.
  if (it == object.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return std::nullopt;
  return static_cast<std::size_t>(it->get<std::uint64_t>());
}

Failure out_of_step() { return fail(std::string(kSessionOutOfStepMessage)); }

std::string json_string(std::string_view text) {
  // With the replace handler, invalid UTF-8 becomes the replacement character; the default handler
  // would throw.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Result<std::vector<SessionDocumentChange>> read_session_changes(const Json& tabs) {
  if (!tabs.is_array()) return fail(std::string(kInvalidChangesMessage));
  std::vector<SessionDocumentChange> out;
  for (const Json& tab : tabs) {
    if (!tab.is_object()) return fail(std::string(kInvalidChangesMessage));
    SessionDocumentChange change;
    auto path = tab.find("path");
    if (path == tab.end() || !(path->is_null() || path->is_string())) return fail(std::string(kInvalidChangesMessage));
    if (path->is_string()) change.path = path->get<std::string>();
    auto insert = count_of(tab, "insert");
    if (!insert) return fail(std::string(kInvalidChangesMessage));
    change.insert = *insert;
    // The presence of "length" marks a splice and makes "at" and "remove" required; without it
    // those two are ignored and the whole text is expected.
    if (tab.contains("length")) {
      auto length = count_of(tab, "length");
      auto at = count_of(tab, "at");
      auto remove = count_of(tab, "remove");
      if (!length || !at || !remove) return fail(std::string(kInvalidChangesMessage));
      change.base_units = *length;
      change.at = *at;
      change.remove = *remove;
    }
    out.push_back(std::move(change));
  }
  return out;
}

Result<std::vector<SessionDocument>> SessionTexts::apply(std::optional<std::uint64_t> base,
                                                         const std::vector<SessionDocumentChange>& changes,
                                                         std::string_view body) const {
  std::vector<SessionDocument> next;
  next.reserve(changes.size());
  std::size_t taken = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const SessionDocumentChange& change = changes[i];
    // Each change takes its share from where the last one stopped: with the body "abcde" and
    // inserts of 2 and 3, the first gets "ab" and the second "cde".
    auto inserted_end = utf16_advance(body, taken, change.insert);
    if (!inserted_end) return out_of_step();
    std::string_view inserted = body.substr(taken, *inserted_end - taken);
    taken = *inserted_end;
    if (!change.base_units) {
      next.push_back({change.path, std::string(inserted), change.insert});
      continue;
    }
    // A splice only fits the very text it was made against.
    if (!held_ || base != version_ || i >= record_.size()) return out_of_step();
    const SessionDocument& held = record_[i];
    if (held.path != change.path || held.units != *change.base_units) return out_of_step();
    auto content = spliced_text(held.content, held.units, change.at, change.remove, inserted);
    if (!content) return out_of_step();
    // The new length follows from the old without a recount: 10 units held, 3 removed and 5
    // inserted give 12.
    next.push_back({change.path, std::move(*content), held.units - change.remove + change.insert});
  }
  // Left-over text means that the counts and the body disagree, so the whole record is dropped.
  if (taken != body.size()) return out_of_step();
  return next;
}

std::uint64_t SessionTexts::keep(std::vector<SessionDocument> record) {
  record_ = std::move(record);
  held_ = true;
  return ++version_;
}

void SessionTexts::forget() {
  record_.clear();
  held_ = false;
  // Raised here too, so that an old base cannot match later: after version 5, forget makes 6 and
  // the next keep 7, and changes naming 5 are refused.
  ++version_;
}

std::string session_record_json(const std::vector<SessionDocument>& record) {
  std::string out = R"({"tabs":[)";
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"path":)";
    // A document without a path gets a bare null, not the string "null".
    out += record[i].path ? json_string(*record[i].path) : "null";
    out += R"(,"content":)";
    out += json_string(record[i].content);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace vaxel
