// The native side of one large command call, step by step, in process: the
// arguments' JSON text as the channel hands it over, read into the call's
// arguments, the command's own reading of them, and for export_pdf the Typst
// source made from them; the JSON library's own reading of the same text, as
// the program read it before. Beside it, its peer: the same bytes copied once and
// walked once by a plain loop (every string's escapes undone into a buffer),
// the least any reading of them must do.
//
//   large_call_bench ARGS.json [RUNS]    (ARGS.json: export_pdf's arguments, or
//                                         any object with a long "content")
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/arg_reader.h"
#include "bridge/call_args.h"
#include "export/pdf_export.h"
#include "export/pdf_export_options.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double time_ms(int runs, const std::function<void()>& step) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return median(times);
}

// One copy, and one pass that undoes every string's escapes into a buffer.
std::size_t plain_walk(const std::string& text) {
  std::string copy = text;
  std::string out;
  out.reserve(copy.size());
  bool in_string = false;
  for (std::size_t i = 0; i < copy.size(); ++i) {
    char c = copy[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < copy.size()) {
      char e = copy[++i];
      out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
    } else {
      out.push_back(c);
    }
  }
  return out.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ARGS.json [RUNS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;

  std::size_t sink = 0;
  const double copy = time_ms(runs, [&] { std::string c = text; sink += c.size(); });
  const double parse = time_ms(runs, [&] {
    auto args = vaxel::parse_call_args("bench", text);
    if (!args) std::abort();
    sink += args->size();
  });
  // What reading them cost before: the JSON library alone, character by character.
  const double library = time_ms(runs, [&] {
    auto args = vaxel::Json::parse(text, nullptr, false);
    if (args.is_discarded()) std::abort();
    sink += args.size();
  });
  auto parsed = vaxel::parse_call_args("bench", text);
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    return 1;
  }
  const vaxel::Json args = std::move(parsed).value();
  vaxel::ArgReader reader("bench", &args);
  const bool is_export = args.contains("options");
  const double read = time_ms(runs, [&] {
    if (is_export) {
      auto markdown = reader.required<std::string>("markdown");
      auto options = reader.required<vaxel::PdfExportOptions>("options");
      sink += markdown.size() + options.formulas.size();
    } else {
      sink += reader.required<std::string>("content").size();
    }
  });
  double typst = 0;
  if (is_export) {
    auto markdown = reader.required<std::string>("markdown");
    auto options = reader.required<vaxel::PdfExportOptions>("options");
    typst = time_ms(runs, [&] { sink += vaxel::generate_typst(markdown, options).source.size(); });
  }
  const double peer = time_ms(runs, [&] { sink += plain_walk(text); });
  std::printf("%zu %.2f %.2f %.2f %.2f %.2f %.2f %zu\n", text.size(), copy, parse, library, read, typst, peer, sink % 2);
  return 0;
}
