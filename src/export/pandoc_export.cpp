#include "export/pandoc_export.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "export/export_deadline.h"
#include "export/export_file.h"
#include "export/footnote_expansion.h"
#include "export/pandoc_tree.h"
#include "files/path_guard.h"
#include "files/utf8_text.h"
#include "platform/private_temp_folder.h"
#include "platform/run_process.h"
#include "platform/system_error.h"

namespace vaxel {
namespace {

constexpr std::string_view kPandocProgram = "pandoc";
// The page takes front matter off before it exports: a block pandoc would
// read as metadata here is text the editor shows, and must not vanish.
constexpr std::string_view kPandocInputFormat = "gfm-raw_html+tex_math_dollars-yaml_metadata_block";
constexpr std::string_view kUnsupportedFormat = "unsupported format: ";
constexpr std::string_view kPandocPrefix = "pandoc: ";
constexpr std::string_view kPandocDeadline = "pandoc: the export took longer than {} seconds and was stopped";
// What pandoc says when a web picture could not be had; it then writes the
// picture's description.
constexpr std::string_view kPandocFetchFailed = "Could not fetch resource ";

std::string pandoc_not_found_message() {
  return "pandoc not found. Install it (" + std::string(kPandocInstallHint) + ") and try again.";
}

std::string describe_failure(const ProcessRun& run, std::chrono::seconds deadline) {
  switch (run.failed) {
    case ProcessRun::Stage::Start:
      if (run.error_number == ENOENT) return pandoc_not_found_message();
      return std::string(kPandocPrefix) + system_reason(run.error_number);
    case ProcessRun::Stage::Write:
      // pandoc stopped reading: when it said why, that is the better message.
      if (run.exit_code != 0 && !trim_unicode_space(lossy_utf8(run.err)).empty()) break;
      return std::string(kPandocPrefix) + system_reason(run.error_number);
    case ProcessRun::Stage::Wait:
      return std::string(kPandocPrefix) + system_reason(run.error_number);
    case ProcessRun::Stage::Deadline: {
      std::string text(kPandocDeadline);
      return text.replace(text.find("{}"), 2, std::to_string(deadline.count()));
    }
    case ProcessRun::Stage::Done:
      break;
  }
  return std::string(kPandocPrefix) + std::string(trim_unicode_space(lossy_utf8(run.err)));
}

using Clock = std::chrono::steady_clock;

// One pandoc run, bounded by what is left of the export's time.
ProcessRun run_pandoc(std::vector<std::string> args, std::string_view input, bool capture_output,
                      Clock::time_point give_up, std::optional<std::string> work_dir = std::nullopt) {
  ProcessSpec spec;
  spec.work_dir = std::move(work_dir);
  spec.argv = {std::string(kPandocProgram)};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.stdin_bytes = input;
  spec.capture_stdout = capture_output;
  spec.deadline = std::max(std::chrono::milliseconds(0),
                           std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()));
  return run_process(spec);
}

}  // namespace

Result<std::vector<std::string>> export_pandoc(std::string_view path, std::string_view markdown,
                                               std::string_view format, std::optional<std::string_view> base_dir) {
  if (format != "docx" && format != "odt") return fail(std::string(kUnsupportedFormat) + std::string(format));
  if (auto guard = check_file_path(path, {format}); !guard) return guard.failure();

  // pandoc parses every note once; where each goes is decided in its tree.
  const MarkedFootnotes notes = mark_footnote_references(markdown);
  const std::string& input = notes.markdown;

  // pandoc fetches web pictures itself and can take without end over some
  // inputs: its runs are bounded like a PDF's.
  const auto deadline = std::chrono::ceil<std::chrono::seconds>(
      export_deadline(std::chrono::seconds(VAXEL_EXPORT_DEADLINE_SECONDS), input.size()));
  const Clock::time_point give_up = Clock::now() + deadline;

  // pandoc only parses here; what it writes from is the tree with every
  // picture checked, so it never opens a file the document names.
  const ProcessRun parsed =
      run_pandoc({"-f", std::string(kPandocInputFormat), "-t", "json"}, input, true, give_up);
  if (!parsed.exited_zero()) return fail(describe_failure(parsed, deadline));
  // The pictures pandoc embeds, as files of a folder of our own it runs in.
  const PrivateTempFolder pictures(kPictureFolderPrefix);
  if (!pictures.path()) return fail(std::string(kPandocPrefix) + system_reason(pictures.error()));
  auto tree = prepare_pandoc_tree(parsed.out, base_dir, notes, *pictures.path());
  if (!tree) return tree.failure();

  // pandoc writes a temporary file beside the target, renamed over it when
  // pandoc succeeds: a failed export leaves the old file whole, and a pipe as
  // target is refused instead of waited on.
  auto target = export_target(path);
  if (!target) return target.failure();
  auto temp = create_export_temp(path, *target);
  if (!temp) return temp.failure();

  const ProcessRun written =
      run_pandoc({"-f", "json", "-t", std::string(format), "-o", temp->path}, tree->json, false, give_up, pictures.path());
  if (!written.exited_zero()) {
    ::unlink(temp->path.c_str());
    ::close(temp->fd);
    return fail(describe_failure(written, deadline));
  }
  const Status committed = commit_export_temp(path, *target, temp->path);
  ::close(temp->fd);
  if (!committed) return committed.failure();
  std::vector<std::string> left_out = std::move(tree->left_out);
  for (const std::string& url : tree->fetched) {
    if (written.err.find(std::string(kPandocFetchFailed) + url) == std::string::npos) continue;
    if (std::find(left_out.begin(), left_out.end(), url) == left_out.end()) left_out.push_back(url);
  }
  return left_out;
}

}  // namespace vaxel
