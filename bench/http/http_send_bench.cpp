// Times http_send against a local server: N sequential small requests and M
// downloads of a 1 MiB body, each a fresh client as the command builds one per
// call. Prints the mean per-request time of each in milliseconds.
//   http_send_bench BASE_URL N M
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/http_send.h"

namespace {

double time_requests(const std::string& url, int count, std::size_t expect_size) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto r = vaxel::http_send(vaxel::HttpRequest{"GET", url, {}, std::nullopt, std::nullopt});
    auto end = std::chrono::steady_clock::now();
    if (!r.ok() || r->size != expect_size) {
      std::fprintf(stderr, "request failed: %s\n", r.ok() ? "wrong size" : r.error().c_str());
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  double total = 0;
  for (double t : ms) total += t;
  return total / static_cast<double>(ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: http_send_bench BASE_URL N M\n");
    return 2;
  }
  std::string base = argv[1];
  int n = std::atoi(argv[2]);
  int m = std::atoi(argv[3]);
  time_requests(base + "/small", 20, 2);  // warm up the server and the resolver
  std::printf("small %.3f\n", time_requests(base + "/small", n, 2));
  std::printf("mib %.3f\n", time_requests(base + "/mib", m, 1024 * 1024));
}
