// Times history_add of a 1 MB document and save_session with three 1 MB dirty
// panes, each beside a plain loop that writes and fsyncs the same bytes to one
// file in the same folder, in the same run. Prints medians in milliseconds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/session_store.h"
#include "files/version_history.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  // Of an even count, the mean of the middle two.
  return (times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2);
}

double elapsed_ms(const std::function<void()>& body) {
  auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs ours and the peer alternately, so a busy machine slows both alike; the
// medians of each.
std::pair<double, double> compare(int runs, const std::function<void(int)>& ours,
                                  const std::function<void(int)>& peer) {
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    // Which goes first alternates too: a sync pays for whatever the other left unsynced.
    if (i % 2 == 0) {
      a.push_back(elapsed_ms([&] { ours(i); }));
      b.push_back(elapsed_ms([&] { peer(i); }));
    } else {
      b.push_back(elapsed_ms([&] { peer(i); }));
      a.push_back(elapsed_ms([&] { ours(i); }));
    }
  }
  return {median(a), median(b)};
}

// The peer: open, write in a loop, fsync, close.
void plain_write(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::exit(1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::exit(1);
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
}

std::string text_of(std::size_t size, char seed) {
  std::string out;
  out.reserve(size);
  const std::string line = "The quick brown fox jumps over the lazy dog, again and again. ";
  while (out.size() < size) out += line;
  out.resize(size);
  out[0] = seed;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  constexpr std::size_t kMegabyte = 1'000'000;

  // history_add: every call stores (six minutes apart, a different first byte).
  std::vector<std::string> docs;
  for (int i = 0; i < runs; ++i) docs.push_back(text_of(kMegabyte, static_cast<char>('a' + i % 26)));
  const std::uint64_t t0 = 1'700'000'000'000;
  const std::string doc_path = "/home/user/notes/big.md";
  // Each version is a new file, so the peer writes a new file per run too.
  // The adds learn of the folder as the program's do.
  vaxel::HistoryIndex index;
  auto [ours_history, peer_history] = compare(
      runs,
      [&](int i) {
        auto added = vaxel::history_add(folder, doc_path, docs[static_cast<std::size_t>(i)], false,
                                        t0 + static_cast<std::uint64_t>(i) * 360'000, index);
        if (!added.ok()) std::exit(1);
      },
      [&](int i) { plain_write(folder + "/peer-" + std::to_string(i) + ".md", docs[static_cast<std::size_t>(i)]); });

  // save_session: three 1 MB dirty panes as the page serialises them.
  std::string json = "{\"tabs\":[";
  for (int pane = 0; pane < 3; ++pane) {
    if (pane) json += ',';
    json += "{\"path\":\"/home/user/notes/doc" + std::to_string(pane) + ".md\",\"content\":\"" +
            text_of(kMegabyte, static_cast<char>('x' + pane)) + "\"}";
  }
  json += "]}";
  const std::string peer_session = folder + "/peer.json";
  auto [ours_session, peer_session_ms] = compare(
      runs,
      [&](int) {
        if (!vaxel::save_session(folder, json).ok()) std::exit(1);
      },
      [&](int) { plain_write(peer_session, json); });

  std::printf("%.2f %.2f %.2f %.2f %zu\n", ours_history, peer_history, ours_session, peer_session_ms, json.size());
  return 0;
}
