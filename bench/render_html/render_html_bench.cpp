// Times render_html_document on one Markdown file: prints the median wall time
// of several runs in milliseconds and the size of the HTML written. The piece
// maps are filled the way the page fills them (every listed formula and code
// block has an entry), so substitution is part of the figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/code_math_listing.h"
#include "export/html_render.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.md [RUNS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string markdown = ss.str();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

  vaxel::PieceMap diagrams, formulas, highlights;
  for (const auto& m : vaxel::list_math(markdown))
    formulas[(m.display ? "d:" : "i:") + m.tex] = R"(<svg width="2ex" height="1ex" viewBox="0 0 20 10"><path d="M0 0L20 10"/></svg>)";
  for (const auto& c : vaxel::list_code(markdown)) {
    std::string key = c.lang;
    key += '\0';
    key += c.code;
    highlights[key] = "<span class=\"hl-keyword\">code</span> " + c.code;
  }

  std::vector<double> times;
  std::size_t size = 0;
  for (int i = 0; i < runs; ++i) {
    vaxel::HtmlRenderInput input{markdown, std::nullopt, "Bench", "body{}", &diagrams, &formulas, &highlights};
    const auto start = std::chrono::steady_clock::now();
    auto html = vaxel::render_html_document(input);
    const auto end = std::chrono::steady_clock::now();
    if (!html.ok()) {
      std::fprintf(stderr, "%s\n", html.error().c_str());
      return 1;
    }
    size = html.value().size();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  // Of an even count, the median is the mean of the middle two.
  std::printf("%.2f %zu\n", (times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2), size);
  return 0;
}
