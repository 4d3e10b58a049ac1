// PDF export against the bare engine: generates a Markdown document of about
// 100 pages with every block kind, images, diagrams and formulas, then times
// markdown_to_pdf (conversion, preamble, helper round trip, engine, PDF) and
// the engine compiling the very same generated source in the same helper.
//   pdf_export_bench [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "export/pdf_export.h"
#include "platform/app_folders.h"

namespace fs = std::filesystem;
using namespace vaxel;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  // Of an even count, the mean of the middle two.
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A 2x2 PNG (grey pixels).
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x57, 0xDD, 0x52,
    0xF8, 0x00, 0x00, 0x00, 0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x68, 0x68, 0x60, 0x68,
    0x68, 0x00, 0x00, 0x06, 0x06, 0x02, 0x01, 0x2C, 0xC1, 0x50, 0xD7, 0x00, 0x00, 0x00, 0x00, 0x49,
    0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

const char* kFormulaSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"6.2ex\" height=\"2.3ex\" "
    "style=\"vertical-align: -0.6ex\" viewBox=\"0 -950 2740 1020\"><path d=\"M10 10L2700 -900\" "
    "stroke=\"black\" stroke-width=\"40\"/></svg>";
const char* kDiagramSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" viewBox=\"0 0 400 160\">"
    "<rect x=\"10\" y=\"10\" width=\"120\" height=\"50\" fill=\"#eef\" stroke=\"#447\"/>"
    "<rect x=\"270\" y=\"100\" width=\"120\" height=\"50\" fill=\"#eef\" stroke=\"#447\"/>"
    "<path d=\"M130 35L270 125\" stroke=\"#447\"/></svg>";

std::string make_document(int sections) {
  std::string md;
  for (int s = 0; s < sections; ++s) {
    std::string n = std::to_string(s);
    md += "## Section " + n + "\n\n";
    md += "Paragraph with *emphasis*, **strong text**, ~~struck~~, `inline code`, a "
          "[link](https://example.org/" + n + ") and a formula $E_" + n + " = mc^2$ in the middle "
          "of the line. The quick brown fox jumps over the lazy dog, again and again, until the "
          "line wraps a few times on the page.[^f" + n + "]\n\n";
    md += "- first item\n- second item with `code`\n  - nested item\n- [x] done task\n- [ ] open task\n\n";
    md += "1. one\n2. two\n3. three\n\n";
    md += "> A quotation that spans\n> a couple of lines.\n\n";
    if (s % 2 == 0) md += "> [!NOTE]\n> Alerts draw a coloured bar.\n\n";
    if (s % 3 == 0) {
      md += "| name | value | note |\n|:--|--:|:-:|\n";
      for (int r = 0; r < 4; ++r) md += "| row " + std::to_string(r) + " | " + std::to_string(r * 7) + " | ok |\n";
      md += "\n";
    }
    md += "```cpp\nint section_" + n + "() {\n  return " + n + ";\n}\n```\n\n";
    if (s % 4 == 0) md += "$$\\int_0^" + n + " x\\,dx$$\n\n";
    if (s % 5 == 0) md += "![0.3](images/pixel.png \"A small picture\")\n\n![0.4](images/shape.svg)\n\n";
    if (s % 10 == 0) md += "```mermaid\ngraph LR; A-->B" + n + "\n```\n\n";
    md += "---\n\n[^f" + n + "]: Footnote text for section " + n + ".\n\n";
  }
  return md;
}

PdfExportOptions make_options(const fs::path& folder, int sections) {
  PdfExportOptions o;
  o.paper = "a4";
  o.marginMm = 22;
  o.header = {"", "", "{title}"};
  o.footer = {"", "{page} / {pages}", ""};
  o.title = "Benchmark";
  o.date = "17 December 2026";
  o.baseDir = folder.string();
  for (int s = 0; s < sections; ++s) {
    std::string n = std::to_string(s);
    o.formulas["i:E_" + n + " = mc^2"] = kFormulaSvg;
    if (s % 4 == 0) o.formulas["d:\\int_0^" + n + " x\\,dx"] = kFormulaSvg;
    if (s % 10 == 0) o.diagrams["graph LR; A-->B" + n] = kDiagramSvg;
  }
  return o;
}

// A Markdown table of `rows` rows and 30 columns (1,500 rows: about 775 KB).
std::string make_table(int rows) {
  constexpr int kColumns = 30;
  std::string md = "# Table\n\n|";
  for (int c = 0; c < kColumns; ++c) md += " col" + std::to_string(c) + " |";
  md += "\n|";
  for (int c = 0; c < kColumns; ++c) md += c % 3 == 1 ? ":--:|" : "---|";
  md += "\n";
  for (int r = 0; r < rows; ++r) {
    md += "|";
    for (int c = 0; c < kColumns; ++c) md += " r" + std::to_string(r) + " c" + std::to_string(c) + " data |";
    md += "\n";
  }
  return md;
}

// The helper's peak resident memory so far (VmHWM), in MiB.
double peak_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  }
  return 0;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The large table through the whole pipeline, beside the engine compiling
// the very same generated text, each in a helper of its own (so each peak is
// its own), in turns. Targets: time <= 1.2x and peak memory <= 2x the engine's.
int large_table(const HelperLaunch& launch, int rows, int runs) {
  const std::string markdown = make_table(rows);
  PdfExportOptions options;
  options.paper = "a4";
  options.marginMm = 22;
  options.header = {"", "", "{title}"};
  options.footer = {"", "{page} / {pages}", ""};
  options.title = "Table";
  options.date = "17 December 2026";
  const GeneratedTypst generated = generate_typst(markdown, options);
  HelperLaunch unbounded = launch;
  unbounded.memory_limit_bytes = 0;
  unbounded.deadline = std::chrono::hours(1);
  std::vector<double> ours_ms, engine_ms, ours_peak, engine_peak;
  int pages = 0;
  for (int i = 0; i < runs; ++i) {
    for (bool ours : {i % 2 == 0, i % 2 != 0}) {
      TypesetHelper helper(unbounded);
      if (!helper.run({"", {}})) return 1;  // started and warm, as after the PDF dialog
      const double before = peak_mib(helper.helper_pid());
      auto start = Clock::now();
      bool ok = false;
      if (ours) {
        ok = markdown_to_pdf(helper, markdown, options).ok();
      } else {
        auto raw = helper.run({generated.source, generated.files});
        ok = raw && std::holds_alternative<TypesetPdf>(*raw);
        if (ok) pages = std::get<TypesetPdf>(*raw).pages;
      }
      const double ms = ms_since(start);
      if (!ok) return 1;
      (ours ? ours_ms : engine_ms).push_back(ms);
      (ours ? ours_peak : engine_peak).push_back(std::max(before, peak_mib(helper.helper_pid())));
    }
  }
  const double ours = median(ours_ms), engine = median(engine_ms);
  const double ours_mem = median(ours_peak), engine_mem = median(engine_peak);
  std::printf("\nlarge table: %d rows x 30 columns, %zu bytes of Markdown, %zu bytes of Typst, %d pages (load %s)\n",
              rows, markdown.size(), generated.source.size(), pages, load_average().c_str());
  std::printf("  markdown_to_pdf, median of %d: %9.1f ms, helper peak %7.1f MiB\n", runs, ours, ours_mem);
  std::printf("  engine on the same text:       %9.1f ms, helper peak %7.1f MiB\n", engine, engine_mem);
  std::printf("  ratio: time %.3f (target <= 1.2), peak memory %.3f (target <= 2)\n", ours / engine, ours_mem / engine_mem);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int table_rows = argc > 2 ? std::atoi(argv[2]) : 0;
  const int sections = 153;

  fs::path folder = fs::temp_directory_path() / ("vaxel-pdf-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "images");
  std::ofstream(folder / "images" / "pixel.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  std::ofstream(folder / "images" / "shape.svg") << kDiagramSvg;

  // The helper sits in typeset/ of the build folder, one level above bench/.
  HelperLaunch launch = default_helper_launch();
  if (auto exe = resource_folder()) launch.script = (fs::path(*exe).parent_path() / "typeset" / "helper.js").string();
  TypesetHelper helper(launch);

  std::string markdown = make_document(sections);
  PdfExportOptions options = make_options(folder, sections);

  // The helper's own start, measured apart with a one-line document in a
  // helper of its own, so the document below still meets cold caches.
  // Beside it, the same start without the Noto faces of other scripts, in
  // turns: what naming those faces adds to a first export.
  double start_ms = 0, start_without_noto_ms = 0;
  {
    HelperLaunch without_noto = launch;
    without_noto.font_paths.clear();
    std::vector<double> with, without;
    for (int i = 0; i < 5; ++i) {
      for (bool noto : {i % 2 == 0, i % 2 != 0}) {
        TypesetHelper probe(noto ? launch : without_noto);
        auto start = Clock::now();
        auto tiny = markdown_to_pdf(probe, "x", options);
        (noto ? with : without).push_back(ms_since(start));
        if (!tiny) return 1;
      }
    }
    start_ms = median(with);
    start_without_noto_ms = median(without);
  }
  if (std::getenv("VAXEL_BENCH_CONVERT_ONLY")) {  // for profiling the conversion alone
    for (int i = 0; i < 300; ++i) (void)generate_typst(markdown, options);
    return 0;
  }
  auto cold_start = Clock::now();
  auto cold = markdown_to_pdf(helper, markdown, options);
  double cold_ms = ms_since(cold_start);

  // The program starts the helper when the PDF dialog opens: the first export
  // then finds it running, with cold caches for the document.
  double prepared_cold_ms = 0;
  {
    TypesetHelper prepared(launch);
    if (!prepared.run({"", {}})) return 1;
    auto start = Clock::now();
    auto first = markdown_to_pdf(prepared, markdown, options);
    prepared_cold_ms = ms_since(start);
    if (!first) return 1;
  }
  if (!cold) {
    std::fprintf(stderr, "export failed: %s\n", cold.error().c_str());
    fs::remove_all(folder);
    return 1;
  }

  auto convert_start = Clock::now();
  GeneratedTypst generated = generate_typst(markdown, options);
  double convert_ms = ms_since(convert_start);
  if (const char* dump = std::getenv("VAXEL_BENCH_DUMP")) {
    fs::create_directories(dump);
    std::ofstream(fs::path(dump) / "main.typ", std::ios::binary) << generated.source;
    for (const auto& f : generated.files) std::ofstream(fs::path(dump) / f.name, std::ios::binary) << f.bytes;
  }
  std::vector<double> export_ms, raw_wall_ms, raw_engine_ms;
  int pages = 0;
  std::size_t pdf_bytes = cold->size();
  std::vector<double> convert_runs;
  auto export_once = [&] {
    auto start = Clock::now();
    auto pdf = markdown_to_pdf(helper, markdown, options);
    export_ms.push_back(ms_since(start));
    return pdf.ok();
  };
  auto raw_once = [&] {
    auto start = Clock::now();
    auto raw = helper.run({generated.source, generated.files});
    raw_wall_ms.push_back(ms_since(start));
    if (!raw || !std::holds_alternative<TypesetPdf>(*raw)) return false;
    raw_engine_ms.push_back(std::get<TypesetPdf>(*raw).engine_ms);
    pages = std::get<TypesetPdf>(*raw).pages;
    return true;
  };
  // After each answer the compiler trims its caches; a user's next export
  // comes later than that, so each request here waits for it too, and the
  // trimming is not counted against whichever request came next.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  for (int i = 0; i < runs; ++i) {
    settle();
    auto start = Clock::now();
    (void)generate_typst(markdown, options);
    convert_runs.push_back(ms_since(start));
    // Alternating the order cancels any effect of going first.
    bool ok = i % 2 == 0 ? export_once() && (settle(), raw_once()) : raw_once() && (settle(), export_once());
    if (!ok) return 1;
  }
  fs::remove_all(folder);

  double warm = median(export_ms), raw_wall = median(raw_wall_ms), raw_engine = median(raw_engine_ms);
  std::printf("load %s\n", load_average().c_str());
  std::printf("document: %zu bytes of Markdown, %zu bytes of Typst, %zu virtual files, %d pages, %zu bytes of PDF\n",
              markdown.size(), generated.source.size(), generated.files.size(), pages, pdf_bytes);
  std::printf("cold first export (helper start included): %8.1f ms   (target <= 1000 ms)\n", cold_ms);
  std::printf("  of which starting the helper (one-line document, median of 5): %6.1f ms; without the Noto faces %6.1f ms\n",
              start_ms, start_without_noto_ms);
  std::printf("first export, helper started by the PDF dialog: %8.1f ms   (target <= 1000 ms)\n", prepared_cold_ms);
  std::printf("warm markdown_to_pdf, median of %d:       %8.1f ms\n", runs, warm);
  std::printf("raw engine in the helper (compile + PDF):  %8.1f ms   ratio %.3f (target <= 1.15)\n",
              raw_engine, warm / raw_engine);
  std::printf("conversion and preamble (first, median):    %8.1f ms, %.1f ms\n", convert_ms, median(convert_runs));
  std::printf("raw request round trip (same source):      %8.1f ms   ratio %.3f\n", raw_wall, warm / raw_wall);
  // Each export beside the engine's run next to it: under a changing load
  // the ratio of neighbours moves less than the ratio of two medians.
  std::vector<double> pair_ratio, pair_transport;
  for (std::size_t i = 0; i < export_ms.size() && i < raw_engine_ms.size(); ++i) {
    pair_ratio.push_back(export_ms[i] / raw_engine_ms[i]);
    pair_transport.push_back(raw_wall_ms[i] - raw_engine_ms[i]);
  }
  std::printf("median of each export over the engine's run beside it: %.3f (target <= 1.15)\n", median(pair_ratio));
  // Where the warm export's time goes, from the medians above: the engine's
  // own work, the way to and from the helper, and the conversion before.
  std::printf("warm export = engine %.1f + to and from the helper %.1f + conversion %.1f ms (+ %.1f unaccounted)\n",
              raw_engine, raw_wall - raw_engine, median(convert_runs), warm - raw_wall - median(convert_runs));
  if (table_rows > 0) return large_table(launch, table_rows, runs);
  return 0;
}
