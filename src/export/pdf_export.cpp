#include "export/pdf_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "export/export_deadline.h"
#include "export/export_file.h"
#include "export/pdf_world.h"
#include "export/typst_converter.h"
#include "export/typst_preamble.h"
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

// Byte offset where the engine's 0-based line starts. The engine ends a line
// at LF, VT, FF, CR (CR LF as one), NEL, LS and PS; nothing when the source
// has fewer lines.
std::optional<std::size_t> engine_line_start(std::string_view s, long line) {
  if (line < 0) return std::nullopt;
  long current = 0;
  std::size_t i = 0;
  while (current < line) {
    if (i >= s.size()) return std::nullopt;
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t width = 0;
    if (c == '\n' || c == 0x0B || c == 0x0C) {
      width = 1;
    } else if (c == '\r') {
      width = i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
      width = 2;
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      width = 3;
    }
    if (width) {
      i += width;
      ++current;
    } else {
      ++i;
    }
  }
  return i;
}

std::string diagnostic_entry(std::string_view source, const TypesetDiagnostic& d) {
  if (d.file == std::string(kTypesetMainFile) && d.line) {
    if (auto offset = engine_line_start(source, *d.line)) {
      auto line_feeds = std::count(source.begin(), source.begin() + static_cast<long>(*offset), '\n');
      return "line " + std::to_string(line_feeds + 1) + ": " + d.message;
    }
  }
  return d.message;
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
          context.highlighted_blocks};
}

std::string format_typst_diagnostics(std::string_view source,
                                     const std::vector<TypesetDiagnostic>& diagnostics) {
  std::string out;
  for (std::size_t i = 0; i < diagnostics.size() && i < kMaxDiagnostics; ++i) {
    if (i) out += "; ";
    out += diagnostic_entry(source, diagnostics[i]);
  }
  return out;
}

Result<std::string> markdown_to_pdf(TypesetHelper& helper, std::string_view markdown,
                                    const PdfExportOptions& options) {
  TypstDegradations degradations;
  const auto allowed = export_deadline(helper.deadline(), markdown.size());
  auto budget = allowed;
  for (int attempt = 0;; ++attempt) {
    auto generated = generate_typst(markdown, options, degradations);
    const std::string source = generated.source;
    auto ordinals = generated.ordinals;
    auto names = file_names(generated.files);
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
    if (!errors) return std::move(std::get<TypesetPdf>(outcome.value()).pdf);
    // A picture the engine cannot use (a broken SVG, one that links other
    // files) degrades like a missing one, and the rest of the document comes out.
    bool more = false;
    for (const auto& d : errors->diagnostics) {
      if (!d.file) continue;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == *d.file) more |= degradations.skipped_pictures.insert(ordinals[i]).second;
      }
    }
    if (more && attempt < kMaxDegradeAttempts) continue;
    auto prefix = errors->stage == TypesetErrors::Stage::Pdf ? kPdfFailure : kTypstFailure;
    return fail(std::string(prefix) + format_typst_diagnostics(source, errors->diagnostics));
  }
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

Status export_pdf(std::string_view path, std::string_view markdown, const PdfExportOptions& options) {
  if (auto allowed = check_file_path(path, kPdfExtensions); !allowed) return allowed;
  // Nothing is written before the bytes exist: a failed export leaves the
  // file that was there untouched.
  // A pipe or a device as target would hold this thread until someone reads
  // it: refuse before typesetting.
  if (auto target = export_target(path); !target) return target.failure();
  auto pdf = markdown_to_pdf(markdown, options);
  if (!pdf) return pdf.failure();
  return replace_export_file(path, *pdf);
}

Status print_pdf(std::string_view markdown, const PdfExportOptions& options) {
  auto pdf = markdown_to_pdf(markdown, options);
  if (!pdf) return pdf.failure();
  std::string path = print_file_path(::getpid(), now_unix_ms());
  // Private to the user, and never written through a planted link.
  if (auto written = write_whole_file(path, *pdf, O_NOFOLLOW, 0600); !written) return written;
  if (auto opened = open_with_default_app(path); !opened) {
    // Nobody will read it: leave nothing behind.
    ::unlink(path.c_str());
    return fail(path + ": " + opened.error());
  }
  return ok_status();
}

}  // namespace vaxel
