#include "app/body_parts.h"

#include <gtest/gtest.h>

namespace vaxel {
namespace {

TEST(BodyParts, PartsInTheirOrderMakeTheWholeBody) {
  BodyParts parts;
  auto first = parts.add("7:0", "# Ti", true);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->has_value());
  // Another upload in between keeps its own parts.
  auto other = parts.add("8:0", "other", false);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->value(), "other");
  ASSERT_TRUE(parts.add("7:1", "tle\n", true).ok());
  auto last = parts.add("7:2", "é\n", false);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->value(), "# Title\né\n");
  EXPECT_EQ(parts.open_uploads(), 0u);
}

TEST(BodyParts, APartOutOfPlaceOrUnreadableIsRefusedAndItsUploadForgotten) {
  struct Case {
    const char* what;
    const char* label;
  };
  const Case cases[] = {
      {"a skipped part", "1:2"},
      {"an index with more after it", "1:1x"},
      {"no index", "1"},
      {"no id", ":1"},
      {"an index that is no number", "1:-1"},
      {"an unknown upload", "9:1"},
  };
  for (const auto& c : cases) {
    BodyParts parts;
    ASSERT_TRUE(parts.add("1:0", "a", true).ok());
    auto got = parts.add(c.label, "b", false);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error(), "invalid request body") << c.what;
  }
  BodyParts parts;
  ASSERT_TRUE(parts.add("1:0", "a", true).ok());
  EXPECT_FALSE(parts.add("1:2", "c", false).ok());
  EXPECT_EQ(parts.open_uploads(), 0u);
  EXPECT_FALSE(parts.add("1:1", "b", false).ok()) << "the upload was forgotten with its fault";
}

TEST(BodyParts, AFirstPartStartsAfreshAndUnfinishedUploadsAreBounded) {
  BodyParts parts;
  ASSERT_TRUE(parts.add("1:0", "stale", true).ok());
  ASSERT_TRUE(parts.add("1:0", "fresh", true).ok());
  EXPECT_EQ(parts.add("1:1", "!", false)->value(), "fresh!");
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(parts.add(std::to_string(i) + ":0", "x", true).ok());
  EXPECT_EQ(parts.open_uploads(), BodyParts::kMaxOpenUploads);
  EXPECT_FALSE(parts.add("0:1", "y", false).ok()) << "the oldest unfinished upload was forgotten";
  EXPECT_EQ(parts.add("9:1", "y", false)->value(), "xy");
}

}  // namespace
}  // namespace vaxel
