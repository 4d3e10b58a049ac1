#include "export/pdf_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>

#include "export/export_deadline.h"
#include "export/export_file.h"
#include "export/pdf_world.h"
#include "export/typst_converter.h"
#include "export/typst_preamble.h"
#include "export/typst_quoting.h"
#include "files/path_guard.h"
#include "platform/app_folders.h"
#include "platform/file_write.h"
#include "platform/opener.h"
#include "platform/system_error.h"

namespace vaxel {
namespace {

constexpr std::string_view kTypstFailure = "Typst: ";
constexpr std::string_view kPdfFailure = "PDF: ";
constexpr std::size_t kMaxDiagnostics = 5;
constexpr std::string_view kPrintFilePrefix = "vaxel-print-";
// Compilations with unusable pictures left out; each round leaves out at least one more.
constexpr int kMaxDegradeAttempts = 8;
const std::string kDeadlinePrefix(
    std::string_view(kTypesetDeadlineExceeded).substr(0, std::string_view(kTypesetDeadlineExceeded).find("{}")));

std::vector<std::string> file_names(const std::vector<TypesetFile>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  return names;
}

// Each URL once, in the order first met.
std::vector<std::string> each_once(std::vector<std::string> urls) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (auto& url : urls) {
    if (seen.insert(url).second) out.push_back(std::move(url));
  }
  return out;
}

// The pictures the engine cannot use, when its errors do not say which: an
// image that fails to decode is reported inside the preamble's `fitimg`, for
// any of them. Each file is measured on a line of its own, and a failing line
// names its file.
std::set<std::size_t> unusable_files(TypesetHelper& helper, const std::vector<TypesetFile>& files,
                                     std::chrono::milliseconds deadline) {
  std::string probe;
  for (const auto& f : files) probe += "#context measure(image(" + typst_string_literal(f.name) + "))\n";
  std::set<std::size_t> out;
  auto outcome = helper.run({probe, files}, deadline);
  if (!outcome) return out;
  auto* errors = std::get_if<TypesetErrors>(&*outcome);
  if (!errors) return out;
  for (const auto& d : errors->diagnostics) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const bool in_main = d.file == std::string(kTypesetMainFile) && d.line == static_cast<long>(i);
      if (in_main || d.file == files[i].name) out.insert(i);
    }
  }
  return out;
}

std::int64_t now_unix_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : ms;
}

}  // namespace

GeneratedTypst generate_typst(std::string_view markdown, const PdfExportOptions& options,
                              const TypstDegradations& degradations) {
  auto [body, context] = render_typst_body(markdown, options, degradations);
  // The preamble ends with a line feed, so the body starts on line 45.
  std::string source = build_preamble(options) + "\n" + body;
  return {std::move(source), std::move(context.files), std::move(context.file_ordinals),
          context.highlighted_blocks, std::move(context.left_out_images)};
}

std::string format_typst_diagnostics(const std::vector<TypesetDiagnostic>& diagnostics) {
  std::string out;
  for (std::size_t i = 0; i < diagnostics.size() && i < kMaxDiagnostics; ++i) {
    if (i) out += "; ";
    out += diagnostics[i].message;
  }
  return out;
}

Result<PdfDocument> typeset_markdown(TypesetHelper& helper, std::string_view markdown,
                                     const PdfExportOptions& options) {
  TypstDegradations degradations;
  const auto allowed = export_deadline(helper.deadline(), markdown.size());
  auto budget = allowed;
  for (int attempt = 0;; ++attempt) {
    auto generated = generate_typst(markdown, options, degradations);
    auto ordinals = generated.ordinals;
    auto names = file_names(generated.files);
    auto files = generated.files;
    // The engine's highlighting can loop forever on some code: a document
    // with highlighted code gets half the time, and the other half to come
    // out without highlighting.
    const bool can_drop_highlighting = generated.highlighted_blocks > 0 && !degradations.code_without_language;
    const auto deadline = can_drop_highlighting ? budget / 2 : budget;
    PdfWorld world{std::move(generated.source), std::move(generated.files)};
    auto outcome = helper.run(std::move(world).request(), deadline);
    if (!outcome) {
      if (!outcome.error().starts_with(kDeadlinePrefix)) return outcome.failure();
      budget -= deadline;
      if (can_drop_highlighting && budget.count() > 0) {
        degradations.code_without_language = true;
        continue;
      }
      return fail(std::string(kPdfFailure) + TypesetHelper::deadline_message(allowed));
    }
    auto* errors = std::get_if<TypesetErrors>(&*outcome);
    if (!errors) {
      return PdfDocument{std::move(std::get<TypesetPdf>(outcome.value()).pdf),
                         each_once(std::move(generated.left_out_images))};
    }
    // A picture the engine cannot use (an image that does not decode, a
    // broken SVG, one that links other files) degrades like a missing one,
    // and the rest of the document comes out.
    bool more = false;
    for (const auto& d : errors->diagnostics) {
      if (!d.file) continue;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == *d.file) more |= degradations.skipped_pictures.insert(ordinals[i]).second;
      }
    }
    if (!more && !files.empty() && attempt < kMaxDegradeAttempts) {
      for (std::size_t i : unusable_files(helper, files, budget)) {
        more |= degradations.skipped_pictures.insert(ordinals[i]).second;
      }
    }
    if (more && attempt < kMaxDegradeAttempts) continue;
    auto prefix = errors->stage == TypesetErrors::Stage::Pdf ? kPdfFailure : kTypstFailure;
    return fail(std::string(prefix) + format_typst_diagnostics(errors->diagnostics));
  }
}

Result<std::string> markdown_to_pdf(TypesetHelper& helper, std::string_view markdown,
                                    const PdfExportOptions& options) {
  auto document = typeset_markdown(helper, markdown, options);
  if (!document) return document.failure();
  return std::move(document->pdf);
}

Result<std::string> markdown_to_pdf(std::string_view markdown, const PdfExportOptions& options) {
  return markdown_to_pdf(TypesetHelper::shared(), markdown, options);
}

std::string print_file_path(pid_t pid, std::int64_t unix_ms) {
  // The user's private runtime folder; a relative value is not one (the XDG
  // rules say to ignore it).
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && runtime[0] == '/' ? std::string(runtime) : temp_folder();
  return folder + "/" + std::string(kPrintFilePrefix) + std::to_string(pid) + "-" +
         std::to_string(unix_ms) + ".pdf";
}

Result<std::vector<std::string>> export_pdf(std::string_view path, std::string_view markdown,
                                            const PdfExportOptions& options) {
  if (auto allowed = check_file_path(path, kPdfExtensions); !allowed) return allowed.failure();
  // Nothing is written before the bytes exist: a failed export leaves the
  // file that was there untouched.
  // A pipe or a device as target would hold this thread until someone reads
  // it: refuse before typesetting.
  if (auto target = export_target(path); !target) return target.failure();
  auto document = typeset_markdown(TypesetHelper::shared(), markdown, options);
  if (!document) return document.failure();
  if (auto written = replace_export_file(path, document->pdf); !written) return written.failure();
  return std::move(document->left_out_images);
}

Result<std::vector<std::string>> print_pdf(std::string_view markdown, const PdfExportOptions& options) {
  auto document = typeset_markdown(TypesetHelper::shared(), markdown, options);
  if (!document) return document.failure();
  std::string path = print_file_path(::getpid(), now_unix_ms());
  // Private to the user, and never written through a planted link.
  if (auto written = write_whole_file(path, document->pdf, O_NOFOLLOW, 0600); !written) return written.failure();
  if (auto opened = open_with_default_app(path); !opened) {
    // Nobody will read it: leave nothing behind.
    ::unlink(path.c_str());
    return fail(path + ": " + opened.error());
  }
  return std::move(document->left_out_images);
}

}  // namespace vaxel
