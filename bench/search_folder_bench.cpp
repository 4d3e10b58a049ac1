// Times search_folder over a tree: prints the median wall time of several runs in
// milliseconds, then the number of hits, the number of files with hits and the
// truncation flag.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "files/folder_search.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ROOT QUERY sensitive|insensitive [RUNS]\n", argv[0]);
    return 2;
  }
  std::string root = argv[1], query = argv[2];
  bool case_sensitive = std::string(argv[3]) == "sensitive";
  int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

  std::vector<double> times;
  vaxel::SearchResult last;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto r = vaxel::search_folder(root, query, case_sensitive);
    auto end = std::chrono::steady_clock::now();
    if (!r.ok()) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
    last = *r;
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  std::set<std::string> files;
  for (const auto& h : last.hits) files.insert(h.path);
  // Of an even count, the median is the mean of the middle two.
  std::printf("%.1f %zu %zu %s\n", (times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2), last.hits.size(), files.size(),
              last.truncated ? "true" : "false");
  return 0;
}
