/*
 * Stretches a base time limit in proportion to document size, then rounds it.
 */
#include "export/export_deadline.h"

namespace vaxel {
namespace {

constexpr double kBytesPerBase = 512 * 1024;

}  // namespace

std::chrono::milliseconds export_deadline(std::chrono::milliseconds base, std::size_t document_bytes) {
  using Seconds = std::chrono::duration<double>;
  // A base of 30 s and 100000 bytes give a scale of about 1.19, so 35.7 s, rounded up to 36 s.
  const double scale = 1 + static_cast<double>(document_bytes) / kBytesPerBase;
  const auto scaled = std::chrono::duration_cast<std::chrono::milliseconds>(Seconds(Seconds(base).count() * scale));
  // A base with a fraction of a second, such as 1500 ms, keeps millisecond precision.
  if (base.count() % 1000 != 0) return scaled;
  return std::chrono::ceil<std::chrono::seconds>(scaled);
}

}  // namespace vaxel
