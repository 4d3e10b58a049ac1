/*
 * Draws the launch secret from the kernel's random source as hex text, and checks a presented
 * secret against it without stopping at the first difference.
 */
#include "bridge/call_secret.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace vaxel {

std::string new_call_secret() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked, or be interrupted by a signal, so the loop
  // resumes at `filled` until all 32 are in.
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    // Without randomness no call could be trusted; refuse to start instead.
    if (n < 0) throw std::runtime_error("no random bytes for the command channel");
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High half first: byte 0x3f becomes "3f".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool call_secret_matches(std::string_view expected, std::string_view given) {
  // An empty expected secret matches nothing, not even an empty `given`.
  if (expected.empty() || given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return diff == 0;
}

}  // namespace vaxel
