// Reads each file command's JSON arguments and calls the plain function.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge/command_registry.h"
#include "files/file_changes.h"
#include "files/file_commands.h"
#include "files/folder_search.h"

namespace vaxel {
namespace {

std::optional<std::string> current_folder() {
  std::string buffer(PATH_MAX, '\0');
  if (!getcwd(buffer.data(), buffer.size())) return std::nullopt;
  buffer.resize(buffer.find('\0'));
  return buffer;
}

template <class T>
Json optional_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Answer answer_status(const Status& s) {
  return s.ok() ? Answer::null() : Answer::failure(s.error());
}

// The texts last written to files from changes.
struct HeldFiles {
  std::mutex lock;
  HeldFileTexts texts;
};

}  // namespace

void register_file_commands(CommandTable& table) {
  auto held = std::make_shared<HeldFiles>();
  // A huge folder, a large file or a slow disk must not hold the window: listing
  // and reading run on the blocking pool.
  table.add("list_dir", Runs::TaskPool, [](CommandRequest& r) {
    auto text = list_dir_text(r.args.required<std::string>("path"));
    if (!text) return Answer::failure(text.error());
    return Answer::text(std::move(*text));
  });
  // The sidebar's listing: compact, and only the stamp while the folder is unchanged.
  table.add("list_dir_compact", Runs::TaskPool, [](CommandRequest& r) {
    auto path = r.args.required<std::string>("path");
    auto text = list_dir_compact(path, r.args.optional<std::string>("since").value_or(""));
    if (!text) return Answer::failure(text.error());
    return Answer::of(Json(std::move(*text)));
  });
  table.add("file_mtime", Runs::Main, [](CommandRequest& r) {
    auto mtime = file_mtime(r.args.required<std::string>("path"));
    if (!mtime) return Answer::failure(mtime.error());
    return Answer::of(optional_json(*mtime));
  });
  // file_mtime's answer with the size beside it, for the outside-change watch.
  table.add("file_stat", Runs::Main, [](CommandRequest& r) {
    auto stat = file_stat(r.args.required<std::string>("path"));
    if (!stat) return Answer::failure(stat.error());
    return Answer::of(*stat ? Json(**stat) : Json(nullptr));
  });
  table.add("read_text_file", Runs::TaskPool, [](CommandRequest& r) {
    return to_answer(read_text_file(r.args.required<std::string>("path")));
  });
  // A save syncs to disk, which can take seconds on a slow or busy disk: it runs
  // on the blocking pool so the window keeps working meanwhile.
  table.add("write_text_file", Runs::TaskPool, [](CommandRequest& r) {
    auto path = r.args.required<std::string>("path");
    auto content = r.args.required<std::string>("content");
    if (r.context.test_write_delay_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(r.context.test_write_delay_ms));
    // Answers the stamp of what was written, for the outside-change watch.
    return to_answer(write_text_file(path, content));
  });
  // The same save with what changed since the text last written so to the file
  // (the body `text`; see HeldFileTexts); answers the version the next change names
  // as `base`, and the stamp of what was written.
  table.add("write_text_file_changes", Runs::TaskPool, [held](CommandRequest& r) {
    auto path = r.args.required<std::string>("path");
    FileTextChange change;
    change.base = r.args.optional<std::uint64_t>("base");
    if (change.base) {
      change.length = r.args.required<std::uint64_t>("length");
      change.at = r.args.required<std::uint64_t>("at");
      change.remove = r.args.required<std::uint64_t>("remove");
    }
    auto body = r.args.required<std::string>("text");
    Result<HeldText> next = [&] {
      std::lock_guard guard(held->lock);
      return held->texts.next_text(path, change, body);
    }();
    if (!next) return Answer::failure(next.error());
    if (r.context.test_write_delay_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(r.context.test_write_delay_ms));
    auto written = write_text_file(path, next->text);
    std::lock_guard guard(held->lock);
    if (!written) {
      held->texts.forget(path);
      return Answer::failure(written.error());
    }
    Json answer = Json::object();
    answer["version"] = held->texts.keep(path, std::move(next).value());
    answer["stamp"] = *written;
    return Answer::of(std::move(answer));
  });
  table.add("delete_file", Runs::Main, [](CommandRequest& r) {
    return answer_status(delete_file(r.args.required<std::string>("path")));
  });
  table.add("initial_file", Runs::Main, [](CommandRequest& r) {
    return Answer::of(optional_json(initial_file(r.context.argv, current_folder())));
  });
  table.add("code_editor_name", Runs::Main, [](CommandRequest&) {
    return Answer::of(optional_json(code_editor_name()));
  });
  table.add("open_in_code_editor", Runs::Main, [](CommandRequest& r) {
    return answer_status(open_in_code_editor(r.args.required<std::string>("path")));
  });
  // The file manager service may take seconds to answer (it is often started by
  // the call): the call waits on the blocking pool, not in the window.
  table.add("open_in_file_manager", Runs::TaskPool, [](CommandRequest& r) {
    return answer_status(open_in_file_manager(r.args.required<std::string>("path")));
  });
  // The walk reads up to 20,000 files: it runs on the blocking pool.
  table.add("search_folder", Runs::TaskPool, [](CommandRequest& r) {
    auto root = r.args.required<std::string>("root");
    auto query = r.args.required<std::string>("query");
    auto case_sensitive = r.args.required<bool>("caseSensitive");
    return to_answer(search_folder(root, query, case_sensitive));
  });
}

}  // namespace vaxel
