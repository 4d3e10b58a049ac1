// The export parser against the shared dollar-math table that the editor's
// parser is tested with too: both sides must find the same formulas.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bridge/answer.h"
#include "files/utf8_text.h"
#include "markdown/markdown_document.h"

namespace vaxel::markdown {
namespace {

Json read_table() {
  std::ifstream in(std::string(VAXEL_SOURCE_DIR) + "/tests/fixtures/dollar-math.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

Json formulas_of(const std::string& markdown) {
  Json found = Json::array();
  Document doc = parse_markdown(markdown, Syntax::Full);
  for (Node n : descendants(doc.root())) {
    if (n.kind() != NodeKind::Math) continue;
    found.push_back(Json::array({n.math_display() ? "d" : "i", std::string(trim_unicode_space(n.math_tex()))}));
  }
  return found;
}

TEST(DollarMathTable, ExportParserAgreesWithTheEditor) {
  Json table = read_table();
  ASSERT_GT(table["cases"].size(), 20u);
  for (const auto& c : table["cases"]) {
    const std::string markdown = c["markdown"];
    EXPECT_EQ(formulas_of(markdown).dump(), c["formulas"].dump()) << markdown;
  }
}

}  // namespace
}  // namespace vaxel::markdown
