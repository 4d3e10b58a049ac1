// Reads the session and history commands' arguments and calls the plain
// functions with the data folder resolved afresh for each call.
#include <memory>
#include <mutex>

#include "bridge/command_registry.h"
#include "files/session_changes.h"
#include "files/session_store.h"
#include "files/version_history.h"
#include "platform/app_folders.h"

namespace vaxel {
namespace {

Answer answer_status(const Status& s) { return s.ok() ? Answer::null() : Answer::failure(s.error()); }

// Runs `body` with the data folder, or answers the resolution failure.
template <class Body>
Answer with_data_folder(Body body) {
  auto folder = data_folder();
  if (!folder) return Answer::failure(folder.error());
  return body(*folder);
}

// The record the session file stores, while it was written from changes.
struct HeldSession {
  std::mutex lock;
  SessionTexts texts;
};

}  // namespace

void register_session_commands(CommandTable& table) {
  auto held = std::make_shared<HeldSession>();
  // The writers run on the blocking pool too: a session of a large document is
  // megabytes written and synced about once a second while the user types, and
  // on the main thread that held the keys on their way to the page. The page
  // sends one session command at a time, so they still land in order.
  table.add("save_session", Runs::TaskPool, [held](CommandRequest& r) {
    auto json = r.args.required<std::string>("json");
    return with_data_folder([&](const std::string& folder) {
      std::lock_guard guard(held->lock);
      held->texts.forget();
      return answer_status(save_session(folder, json));
    });
  });
  // The same file written from what changed since the last record written so
  // (the page's texts, with the changes' inserted texts as the body `text`);
  // answers the new record's version, which the next changes name as `base`.
  table.add("save_session_changes", Runs::TaskPool, [held](CommandRequest& r) {
    auto base = r.args.optional<std::uint64_t>("base");
    auto tabs = r.args.required<Json>("tabs");
    auto text = r.args.required<std::string>("text");
    return with_data_folder([&](const std::string& folder) {
      auto changes = read_session_changes(tabs);
      if (!changes) return Answer::failure(changes.error());
      std::lock_guard guard(held->lock);
      auto record = held->texts.apply(base, *changes, text);
      if (!record) return Answer::failure(record.error());
      // The record held stays the one the file holds: a failed write leaves both as they were.
      if (auto saved = save_session(folder, session_record_json(*record)); !saved) return answer_status(saved);
      return Answer::of(Json(held->texts.keep(std::move(record).value())));
    });
  });
  // The readers as well: a session or a version can hold a whole large document.
  table.add("load_session", Runs::TaskPool, [](CommandRequest&) {
    return with_data_folder([](const std::string& folder) {
      auto text = load_session(folder);
      return text ? Answer::of(Json(*text)) : Answer::null();
    });
  });
  table.add("clear_session", Runs::TaskPool, [held](CommandRequest&) {
    return with_data_folder([&](const std::string& folder) {
      std::lock_guard guard(held->lock);
      held->texts.forget();
      return answer_status(clear_session(folder));
    });
  });
  // Adding a version reads and writes up to 5 MiB; the page sends one add at a
  // time, so two adds never list and prune a document's versions at once.
  // What the adds learnt of each history folder, so that the next add of that
  // document neither lists the folder nor reads attributes while nobody else
  // changed it.
  auto index = std::make_shared<HistoryIndex>();
  table.add("history_add", Runs::TaskPool, [index](CommandRequest& r) {
    auto path = r.args.required<std::string>("path");
    auto content = r.args.required<std::string>("content");
    bool force = r.args.optional<bool>("force").value_or(false);
    return with_data_folder([&](const std::string& folder) {
      if (content.size() > kMaxSnapshotBytes) return Answer::null();
      auto now = system_now_ms();
      if (!now) return Answer::failure(now.error());
      return answer_status(history_add(folder, path, content, force, *now, *index));
    });
  });
  table.add("history_list", Runs::TaskPool, [](CommandRequest& r) {
    auto path = r.args.required<std::string>("path");
    return with_data_folder([&](const std::string& folder) { return Answer::of(Json(history_list(folder, path))); });
  });
  table.add("history_read", Runs::TaskPool, [](CommandRequest& r) {
    auto path = r.args.required<std::string>("path");
    auto id = r.args.required<std::uint64_t>("id");
    return with_data_folder([&](const std::string& folder) { return to_answer(history_read(folder, path, id)); });
  });
}

}  // namespace vaxel
