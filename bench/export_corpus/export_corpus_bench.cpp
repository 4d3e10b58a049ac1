// Exports every Markdown file of a list to PDF, HTML, DOCX and ODT, as the program
// does, and reports successes, failures by message, time-outs, the slowest
// files, and how much of the HTML export's text each PDF, DOCX and ODT holds.
//
// Usage: export_corpus_bench LIST_FILE [THREADS] [FORMATS]
// (one path per line, .gz read through gzip; FORMATS a subset of "pdf,html,docx,odt")
// With EXPORT_CORPUS_KEEP=FOLDER, each file under the words target leaves
// there the texts as the check read them (N.html.txt, N.pdf.txt with N.pdf,
// N.docx.txt, N.odt.txt), to see what is missing.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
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

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// The PDF's text in the order it was set (-raw: no re-joining of words split
// by a hyphen at a line end, no columns of a table read across). The
// zero-width break opportunities of code and tables go, and with them the line
// break taken at one.
std::string pdf_text(const std::string& pdf_path) {
  std::string text = command_output("pdftotext -raw -enc UTF-8 " + quoted(pdf_path) + " - 2>/dev/null");
  replace_all(text, "\u200b\n", "");
  replace_all(text, "\u200b", "");
  return text;
}

// The engine sets quotes typographically, the HTML keeps what the document
// wrote: both are read as straight quotes.
std::string straight_quotes(std::string text) {
  for (auto [from, to] : {std::pair{"\u2018", "'"}, {"\u2019", "'"}, {"\u201c", "\""}, {"\u201d", "\""}})
    replace_all(text, from, to);
  return text;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t c = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : extra == 1 ? (b & 0x1F) : b;
  for (int k = 0; k < extra && i < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return c;
}

// Letters and digits make words; blanks (the no-break space too),
// punctuation, arrows, mathematical and other symbols and emoji separate them.
bool is_word_character(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c <= 0xBF || c == 0xD7 || c == 0xF7) return false;
  if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x2E00 && c <= 0x2E7F) || (c >= 0x3000 && c <= 0x303F)) return false;
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE30 && c <= 0xFE4F) || c == 0xFEFF) return false;
  if ((c >= 0xFF00 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
      (c >= 0xFF5B && c <= 0xFF65))
    return false;
  return c < 0x1F000 || (c > 0x1FAFF && c < 0xE0000);
}

// Scripts written without blanks between words (Chinese, Japanese, Thai,
// Lao, Khmer, Myanmar), and Korean, whose lines break between any two
// syllables: each character counts as a word, so a line the PDF wrapped
// anywhere inside a sentence still matches.
bool is_unspaced_script(char32_t c) {
  return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x11FF) || (c >= 0x1780 && c <= 0x17FF) ||
         (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF) ||
         (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

struct Words {
  std::map<std::string, int> count;
  // Two words either side of a line break, run together: a word the PDF
  // wrapped inside (a long URL, a code token) reads as these.
  std::map<std::string, int> across_lines;
};

Words words(const std::string& raw_text) {
  const std::string text = straight_quotes(raw_text);
  Words out;
  std::string word, before_break;
  bool line_broke = false;
  auto flush = [&] {
    if (word.empty()) return;
    ++out.count[word];
    if (line_broke && !before_break.empty()) ++out.across_lines[before_break + word];
    line_broke = false;
    before_break = word;
    word.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = next_code_point(text, i);
    if (is_word_character(c) && is_unspaced_script(c)) {
      flush();
      word.append(text, start, i - start);
      flush();
      continue;
    }
    if (is_word_character(c)) {
      word.append(text, start, i - start);
      continue;
    }
    flush();
    if (c == '\n') line_broke = true;
    else if (c != ' ') before_break.clear();
  }
  flush();
  return out;
}

// The share of the HTML's words that the PDF holds, each counted as often as
// it occurs; a word the PDF wrapped is found run together across the break.
double coverage(const Words& html, const Words& pdf) {
  long total = 0, found = 0;
  for (const auto& [w, n] : html.count) {
    total += n;
    const auto it = pdf.count.find(w);
    const int direct = it == pdf.count.end() ? 0 : std::min(n, it->second);
    const auto joined = pdf.across_lines.find(w);
    found += std::min(n, direct + (joined == pdf.across_lines.end() ? 0 : joined->second));
  }
  return total ? static_cast<double>(found) / static_cast<double>(total) : 1.0;
}

struct Outcome {
  std::string file;
  double seconds[4] = {0, 0, 0, 0};  // pdf, html, docx, odt
  std::string error[4];
  // Per format: the share of the HTML export's words the file holds, when
  // checked (PDF, DOCX, ODT).
  double words[4] = {1.0, 1.0, 1.0, 1.0};
  bool checked[4] = {false, false, false, false};
};

const char* kFormats[] = {"PDF", "HTML", "DOCX", "ODT"};
constexpr int kFormatCount = 4;
constexpr double kWordsTarget = 0.99;

std::string generic_message(std::string message, const std::string& path) {
  for (std::size_t at; (at = message.find(path)) != std::string::npos;) message.replace(at, path.size(), "{path}");
  return message.substr(0, 160);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: export_corpus_bench LIST_FILE [THREADS] [FORMATS]\n";
    return 2;
  }
  std::vector<std::string> files;
  {
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) files.push_back(line);
  }
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 4;
  const std::string formats = argc > 3 ? argv[3] : "pdf,html,docx,odt";
  const bool run_format[kFormatCount] = {
      formats.find("pdf") != std::string::npos, formats.find("html") != std::string::npos,
      formats.find("docx") != std::string::npos, formats.find("odt") != std::string::npos};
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
  const char* keep_dir = std::getenv("EXPORT_CORPUS_KEEP");
  if (keep_dir) fs::create_directories(keep_dir);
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
      // Through the program's own pandoc path, as export_pandoc runs it.
      auto through_pandoc = [&](const char* format) {
        if (auto written = export_pandoc(stem + "." + format, markdown, format, std::string_view(base_dir)); !written)
          return Status(written.failure());
        return ok_status();
      };
      const Status docx = run_format[2] ? through_pandoc("docx") : ok_status();
      auto t3 = Clock::now();
      const Status odt = run_format[3] ? through_pandoc("odt") : ok_status();
      auto t4 = Clock::now();

      o.seconds[0] = std::chrono::duration<double>(t1 - t0).count();
      o.seconds[1] = std::chrono::duration<double>(t2 - t1).count();
      o.seconds[2] = std::chrono::duration<double>(t3 - t2).count();
      o.seconds[3] = std::chrono::duration<double>(t4 - t3).count();
      if (!pdf) o.error[0] = generic_message(pdf.error(), stem + ".pdf");
      if (!html) o.error[1] = html.error();
      if (!docx) o.error[2] = generic_message(docx.error(), stem + ".docx");
      if (!odt) o.error[3] = generic_message(odt.error(), stem + ".odt");
      if (run_format[0] && pdf && html) {
        const std::string seen = html_text(*html), printed = pdf_text(stem + ".pdf");
        const Words html_words = words(seen);
        o.words[0] = coverage(html_words, words(printed));
        o.checked[0] = true;
        if (o.words[0] < kWordsTarget && keep_dir) {
          const fs::path kept = fs::path(keep_dir) / std::to_string(i);
          std::ofstream(kept.string() + ".html.txt") << o.file << "\n" << seen;
          std::ofstream(kept.string() + ".pdf.txt") << printed;
          fs::copy_file(stem + ".pdf", kept.string() + ".pdf", fs::copy_options::overwrite_existing);
        }
      }
      // A Word or ODT file's text: its body's XML (and the Word notes'), read
      // like the HTML, each tag a blank. (pandoc's ODT reader drops the
      // header rows of tables, so it cannot read the file back for this.)
      for (int f : {2, 3}) {
        const Status& written = f == 2 ? docx : odt;
        if (!run_format[f] || !written || !html) continue;
        const char* format = f == 2 ? "docx" : "odt";
        const char* members = f == 2 ? " word/document.xml word/footnotes.xml" : " content.xml";
        const std::string text =
            html_text(command_output("unzip -p " + quoted(stem + "." + format) + members + " 2>/dev/null"));
        const std::string seen = html_text(*html);
        o.words[f] = coverage(words(seen), words(text));
        o.checked[f] = true;
        if (o.words[f] < kWordsTarget && keep_dir) {
          const std::string kept = (fs::path(keep_dir) / std::to_string(i)).string();
          std::ofstream(kept + ".html.txt") << o.file << "\n" << seen;
          std::ofstream(kept + "." + format + ".txt") << text;
        }
      }
      fs::remove(stem + ".pdf");
      fs::remove(stem + ".docx");
      fs::remove(stem + ".odt");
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
  for (int f = 0; f < kFormatCount; ++f) {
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
  // Every word of every script counts, characters of scripts without blanks
  // one by one.
  bool words_ok = true;
  for (int f : {0, 2, 3}) {
    std::vector<const Outcome*> low;
    long checked = 0;
    for (const auto& o : outcomes) {
      checked += o.checked[f];
      if (o.checked[f] && o.words[f] < kWordsTarget) low.push_back(&o);
    }
    if (!checked) continue;
    std::sort(low.begin(), low.end(), [f](auto* a, auto* b) { return a->words[f] < b->words[f]; });
    std::printf("\n%s files holding >= 99 %% of the HTML export's words: %ld/%ld (%.1f %%, target 100 %%)\n",
                kFormats[f], checked - static_cast<long>(low.size()), checked,
                100.0 * static_cast<double>(checked - static_cast<long>(low.size())) / static_cast<double>(checked));
    for (std::size_t k = 0; k < low.size(); ++k)
      std::printf("    %5.1f %%  %s\n", 100 * low[k]->words[f], low[k]->file.c_str());
    words_ok = words_ok && low.empty();
  }
  return all_ok == kFormatCount && words_ok ? 0 : 1;
}
