// Exports every Markdown file of a list to PDF, HTML and DOCX, as the program
// does, and reports successes, failures by message, time-outs, the slowest
// files, and how much of the HTML export's text each PDF holds.
//
// Usage: export_corpus_bench LIST_FILE [THREADS] [FORMATS]
// (one path per line, .gz read through gzip; FORMATS a subset of "pdf,html,docx")
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "export/export_file.h"
#include "export/html_render.h"
#include "export/pandoc_export.h"
#include "export/pdf_export.h"
#include "platform/app_folders.h"

namespace fs = std::filesystem;
using namespace vaxel;
using Clock = std::chrono::steady_clock;

namespace {

std::string read_all(FILE* f) {
  std::string out;
  std::array<char, 65536> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), f)) out.append(buf.data(), n);
  return out;
}

std::string quoted(const std::string& path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string command_output(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {};
  std::string out = read_all(p);
  ::pclose(p);
  return out;
}

std::string read_markdown(const std::string& path) {
  if (path.ends_with(".gz")) return command_output("gzip -dc " + quoted(path) + " 2>/dev/null");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text a reader sees in the HTML body: tags and comments dropped, the
// common references decoded.
std::string html_text(const std::string& html) {
  const auto body = html.find("<article");
  std::string out;
  bool in_tag = false;
  for (std::size_t i = body == std::string::npos ? 0 : body; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      in_tag = true;
      out += ' ';
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out += c;
    }
  }
  const std::pair<const char*, const char*> refs[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};
  for (auto [from, to] : refs) {
    for (std::size_t at; (at = out.find(from)) != std::string::npos;) out.replace(at, std::strlen(from), to);
  }
  return out;
}

// The PDF's text, with the zero-width break opportunities (and a line break
// taken at one) removed.
std::string pdf_text(const std::string& pdf_path) {
  std::string text = command_output("pdftotext -enc UTF-8 " + quoted(pdf_path) + " - 2>/dev/null");
  const std::string zws = "\u200b";
  for (std::size_t at; (at = text.find(zws + "\n")) != std::string::npos;) text.erase(at, zws.size() + 1);
  for (std::size_t at; (at = text.find(zws)) != std::string::npos;) text.erase(at, zws.size());
  // The engine sets quotes typographically; the HTML keeps them straight.
  const std::pair<const char*, const char*> quotes[] = {
      {"\u2018", "'"}, {"\u2019", "'"}, {"\u201c", "\""}, {"\u201d", "\""}};
  for (auto [from, to] : quotes) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::strlen(from), to);
  }
  return text;
}

std::map<std::string, int> words(const std::string& text) {
  std::map<std::string, int> out;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) ++out[word];
    word.clear();
  };
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80) word += c;
    else flush();
  }
  flush();
  return out;
}

double coverage(const std::map<std::string, int>& html, const std::map<std::string, int>& pdf) {
  long total = 0, found = 0;
  for (const auto& [w, n] : html) {
    total += n;
    auto it = pdf.find(w);
    if (it != pdf.end()) found += std::min(n, it->second);
  }
  return total ? static_cast<double>(found) / static_cast<double>(total) : 1.0;
}

struct Outcome {
  std::string file;
  double seconds[3] = {0, 0, 0};  // pdf, html, docx
  std::string error[3];
  double words = 1.0;
};

const char* kFormats[] = {"PDF", "HTML", "DOCX"};

std::string generic_message(std::string message, const std::string& path) {
  for (std::size_t at; (at = message.find(path)) != std::string::npos;) message.replace(at, path.size(), "{path}");
  return message.substr(0, 160);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: export_corpus_bench LIST_FILE [THREADS]\n";
    return 2;
  }
  std::vector<std::string> files;
  {
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) files.push_back(line);
  }
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 4;
  const std::string formats = argc > 3 ? argv[3] : "pdf,html,docx";
  const bool run_format[3] = {formats.find("pdf") != std::string::npos, formats.find("html") != std::string::npos,
                              formats.find("docx") != std::string::npos};
  // The helper sits in typeset/ of the build folder, one level above bench/.
  HelperLaunch launch = default_helper_launch();
  if (auto exe = resource_folder()) launch.script = (fs::path(*exe).parent_path() / "typeset" / "helper.js").string();
  TypesetHelper helper(launch);
  // export_pdf with this helper: the target checked first, the file replaced whole.
  auto export_pdf_with_helper = [&](const std::string& path, const std::string& markdown,
                                    const PdfExportOptions& options) -> Status {
    if (auto target = export_target(path); !target) return target.failure();
    auto pdf = markdown_to_pdf(helper, markdown, options);
    if (!pdf) return pdf.failure();
    return replace_export_file(path, *pdf);
  };
  const fs::path out_dir = fs::temp_directory_path() / ("vaxel-corpus-" + std::to_string(::getpid()));
  fs::create_directories(out_dir);

  std::vector<Outcome> outcomes(files.size());
  std::atomic<std::size_t> next{0};
  std::mutex print_mutex;
  const auto started = Clock::now();
  auto worker = [&](unsigned index) {
    for (std::size_t i; (i = next++) < files.size();) {
      Outcome& o = outcomes[i];
      o.file = files[i];
      const std::string markdown = read_markdown(files[i]);
      const std::string base_dir = fs::path(files[i]).parent_path().string();
      const std::string stem = (out_dir / ("f" + std::to_string(i))).string();

      PdfExportOptions options;
      options.paper = "a4";
      options.marginMm = 22;
      options.header = {"", "", "{title}"};
      options.footer = {"", "{page} / {pages}", ""};
      options.title = fs::path(files[i]).filename().string();
      options.date = "17 December 2026";
      options.baseDir = base_dir;

      auto t0 = Clock::now();
      const Status pdf = run_format[0] ? export_pdf_with_helper(stem + ".pdf", markdown, options) : ok_status();
      auto t1 = Clock::now();
      const PieceMap none;
      const auto html = render_html_document({markdown, std::string_view(base_dir), options.title, "", &none, &none, &none});
      auto t2 = Clock::now();
      const Status docx = run_format[2] ? export_pandoc(stem + ".docx", markdown, "docx", std::string_view(base_dir))
                                        : ok_status();
      auto t3 = Clock::now();

      o.seconds[0] = std::chrono::duration<double>(t1 - t0).count();
      o.seconds[1] = std::chrono::duration<double>(t2 - t1).count();
      o.seconds[2] = std::chrono::duration<double>(t3 - t2).count();
      if (!pdf) o.error[0] = generic_message(pdf.error(), stem + ".pdf");
      if (!html) o.error[1] = html.error();
      if (!docx) o.error[2] = generic_message(docx.error(), stem + ".docx");
      if (run_format[0] && pdf && html) o.words = coverage(words(html_text(*html)), words(pdf_text(stem + ".pdf")));
      fs::remove(stem + ".pdf");
      fs::remove(stem + ".docx");
      std::lock_guard lock(print_mutex);
      std::fprintf(stderr, "\r%zu/%zu (thread %u)   ", i + 1, files.size(), index);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker, t);
  for (auto& t : pool) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  fs::remove_all(out_dir);
  std::fprintf(stderr, "\n");

  std::printf("corpus: %zu Markdown files, %u threads, %.1f s wall\n", files.size(), threads, wall);
  int all_ok = 0;
  for (int f = 0; f < 3; ++f) {
    if (!run_format[f]) {
      ++all_ok;
      continue;
    }
    std::map<std::string, int> failures;
    int ok = 0, timeouts = 0;
    for (const auto& o : outcomes) {
      if (o.error[f].empty()) ++ok;
      else ++failures[o.error[f]];
      if (o.error[f].find("took longer than") != std::string::npos) ++timeouts;
    }
    std::printf("\n%s: %d/%zu succeeded (%.1f %%, target 100 %%), %d time-outs (target 0)\n", kFormats[f], ok,
                outcomes.size(), 100.0 * ok / static_cast<double>(outcomes.size()), timeouts);
    for (const auto& [message, n] : failures) std::printf("  %4d x %s\n", n, message.c_str());
    std::vector<const Outcome*> slow;
    for (const auto& o : outcomes) slow.push_back(&o);
    std::sort(slow.begin(), slow.end(), [f](auto* a, auto* b) { return a->seconds[f] > b->seconds[f]; });
    std::printf("  slowest:\n");
    for (std::size_t k = 0; k < 5 && k < slow.size(); ++k)
      std::printf("    %7.2f s  %s\n", slow[k]->seconds[f], slow[k]->file.c_str());
    if (ok == static_cast<int>(outcomes.size())) ++all_ok;
  }
  std::vector<const Outcome*> low;
  for (const auto& o : outcomes)
    if (o.words < 0.99) low.push_back(&o);
  std::sort(low.begin(), low.end(), [](auto* a, auto* b) { return a->words < b->words; });
  std::printf("\nPDF text holding >= 99 %% of the HTML export's words: %zu/%zu files (target all)\n",
              outcomes.size() - low.size(), outcomes.size());
  for (std::size_t k = 0; k < 15 && k < low.size(); ++k)
    std::printf("    %5.1f %%  %s\n", 100 * low[k]->words, low[k]->file.c_str());
  return all_ok == 3 && low.empty() ? 0 : 1;
}
