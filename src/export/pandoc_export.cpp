#include "export/pandoc_export.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "export/export_deadline.h"
#include "export/export_file.h"
#include "export/footnote_expansion.h"
#include "export/local_image.h"
#include "files/path_guard.h"
#include "files/utf8_text.h"
#include "markdown/markdown_document.h"
#include "platform/run_process.h"
#include "platform/system_error.h"

namespace vaxel {
namespace {

constexpr std::string_view kPandocProgram = "pandoc";
constexpr std::string_view kPandocInputFormat = "gfm-raw_html+tex_math_dollars";
constexpr std::string_view kUnsupportedFormat = "unsupported format: ";
constexpr std::string_view kImageOutside = ": image outside the document folder";
constexpr std::string_view kPandocPrefix = "pandoc: ";
constexpr std::string_view kPandocDeadline = "pandoc: the export took longer than {} seconds and was stopped";

std::string pandoc_not_found_message() {
  return "pandoc not found. Install it (" + std::string(kPandocInstallHint) + ") and try again.";
}

std::optional<std::string> canonical_path(std::string_view path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(std::string(path).c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// On Linux a colon is an ordinary file-name character; it can only make a
// scheme (or a drive letter) in the first path segment.
bool colon_in_first_segment(std::string_view url) {
  return url.substr(0, url.find('/')).find(':') != std::string_view::npos;
}

bool image_is_refused(std::string_view url, std::optional<std::string_view> canonical_dir) {
  if (starts_with_ascii_ci(url, "https://") || starts_with_ascii_ci(url, "http://") ||
      starts_with_ascii_ci(url, "data:"))
    return false;  // pandoc fetches or decodes these itself
  const std::string decoded = lossy_utf8(percent_decode(url));
  if (colon_in_first_segment(url) || colon_in_first_segment(decoded)) return true;
  if (!url.empty() && (url.front() == '/' || url.front() == '\\')) return true;
  if (!canonical_dir) return true;
  // Joining an absolute path replaces the folder, as a path join does.
  const std::string joined =
      !decoded.empty() && decoded.front() == '/' ? decoded : std::string(*canonical_dir) + "/" + decoded;
  const auto resolved = canonical_path(joined);
  if (!resolved) return false;  // missing files are pandoc's to report
  return !path_is_within(*resolved, *canonical_dir);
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

}  // namespace

std::optional<std::string> first_refused_image(std::string_view markdown,
                                               std::optional<std::string_view> canonical_dir) {
  if (markdown.find('!') == std::string_view::npos) return std::nullopt;  // no image syntax at all
  // pandoc reads footnotes, tables and the rest of GitHub's syntax: so must
  // the check, or an image in a footnote would never be looked at.
  const markdown::Document doc = markdown::parse_markdown(markdown, markdown::Syntax::Full);
  for (markdown::Node n : markdown::descendants(doc.root())) {
    if (n.kind() != markdown::NodeKind::Image) continue;
    if (image_is_refused(n.url(), canonical_dir)) return std::string(n.url());
  }
  return std::nullopt;
}

Status export_pandoc(std::string_view path, std::string_view markdown, std::string_view format,
                     std::optional<std::string_view> base_dir) {
  if (format != "docx" && format != "odt") return fail(std::string(kUnsupportedFormat) + std::string(format));
  if (auto guard = check_file_path(path, {format}); !guard) return guard.failure();

  // pandoc copies a note's text to every reference, also inside other notes:
  // notes that cite each other in a loop, or that multiply, would keep it
  // going until memory runs out. Their references to each other then read
  // as text.
  const std::string input = footnotes_multiply_without_bound(markdown)
                                ? footnote_references_in_notes_as_text(markdown)
                                : std::string(markdown);

  std::optional<std::string> canonical_dir;
  if (base_dir) canonical_dir = canonical_path(*base_dir);
  // The images of exactly what pandoc reads are checked.
  if (auto refused = first_refused_image(input, canonical_dir))
    return fail(*refused + std::string(kImageOutside));

  // pandoc writes a temporary file beside the target, renamed over it when
  // pandoc succeeds: a failed export leaves the old file whole, and a pipe as
  // target is refused instead of waited on.
  auto target = export_target(path);
  if (!target) return target.failure();
  auto temp = create_export_temp(path, *target);
  if (!temp) return temp.failure();
  ::close(temp->fd);

  ProcessSpec spec;
  spec.argv = {std::string(kPandocProgram), "-f", std::string(kPandocInputFormat), "-t", std::string(format),
               "-o", temp->path};
  if (base_dir) {
    spec.argv.push_back("--resource-path");
    if (base_dir->find(':') == std::string_view::npos || !canonical_dir) {
      spec.argv.push_back(std::string(*base_dir));
    } else {
      // pandoc splits its resource path at ":"; run it in the folder instead.
      spec.argv.push_back(".");
      spec.work_dir = std::string(*base_dir);
    }
  }
  spec.stdin_bytes = input;
  spec.capture_stdout = false;
  // pandoc fetches remote images itself and can take without end over some
  // inputs: its run is bounded like a PDF's.
  const auto deadline = std::chrono::ceil<std::chrono::seconds>(
      export_deadline(std::chrono::seconds(VAXEL_EXPORT_DEADLINE_SECONDS), input.size()));
  spec.deadline = deadline;
  const ProcessRun run = run_process(spec);
  if (run.exited_zero()) return commit_export_temp(path, *target, temp->path);
  ::unlink(temp->path.c_str());
  return fail(describe_failure(run, deadline));
}

}  // namespace vaxel
