#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/command_registry.h"
#include "export/code_math_listing.h"
#include "export/html_render.h"
#include "export/html_safety.h"
#include "export/local_image.h"
#include "files_test_support.h"

using namespace vaxel;

namespace {

// The body between the template's article tags.
std::string body_of(const std::string& doc) {
  const std::string open = "<article class=\"markdown-body\">\n";
  const auto a = doc.find(open);
  const auto b = doc.rfind("</article>");
  return doc.substr(a + open.size(), b - a - open.size());
}

std::string render(std::string_view md, const PieceMap& diagrams = {}, const PieceMap& formulas = {},
                   const PieceMap& highlights = {}, std::optional<std::string_view> base_dir = std::nullopt) {
  HtmlRenderInput in{md, base_dir, "T", "", &diagrams, &formulas, &highlights};
  auto r = render_html_document(in);
  EXPECT_TRUE(r.ok());
  return body_of(r.value());
}

std::string hl_key(std::string_view lang, std::string_view code) {
  std::string k(lang);
  k += '\0';
  k += code;
  return k;
}

TEST(HtmlRender, TemplateIsFifteenLines) {
  HtmlRenderInput in{"Hello", std::nullopt, "A & B <\"x\">", "p { color: red; }", nullptr, nullptr, nullptr};
  EXPECT_EQ(render_html_document(in).value(),
            "<!doctype html>\n"
            "<html lang=\"en\">\n"
            "<head>\n"
            "<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>A &amp; B &lt;&quot;x&quot;&gt;</title>\n"
            "<style>\n"
            "p { color: red; }\n"
            "</style>\n"
            "</head>\n"
            "<body>\n"
            "<article class=\"markdown-body\">\n"
            "<p>Hello</p>\n"
            "</article>\n"
            "</body>\n"
            "</html>\n");
  in.markdown = "";
  EXPECT_NE(render_html_document(in).value().find("<article class=\"markdown-body\">\n</article>\n"),
            std::string::npos);
}

TEST(HtmlRender, PiecesReplaceTheirNodes) {
  const std::string svg = R"(<svg width="100%" viewBox="0 0 30 20"><g/></svg>)";
  const PieceMap diagrams{{"graph TD", svg},
                          {"unsafe", "<svg><script>alert(1)</script></svg>"},
                          {"handler", "<svg><g onclick=\"alert(1)\"/></svg>"},
                          {"text", "<svg><text>onclick=x</text></svg>"}};
  const PieceMap formulas{{"i:a_1", "<svg>I</svg>"}, {"d:a_1", "<svg>D</svg>"}};
  const PieceMap highlights{{hl_key("py", "x = 1\n"), R"(<span class="hl-kw">x</span> = 1)"}};
  struct Case {
    const char* md;
    const char* body;
  } cases[] = {
      {"```mermaid\n  graph TD \n```",
       "<figure class=\"diagram\"><svg viewBox=\"0 0 30 20\" width=\"30\" height=\"20\"><g/></svg></figure>\n"},
      {"```mermaid\nother\n```", "<pre><code class=\"language-mermaid\">other\n</code></pre>\n"},
      {"```mermaid\nunsafe\n```", "<pre><code class=\"language-mermaid\">unsafe\n</code></pre>\n"},
      {"```mermaid\nhandler\n```", "<pre><code class=\"language-mermaid\">handler\n</code></pre>\n"},
      {"```mermaid\ntext\n```", "<figure class=\"diagram\"><svg><text>onclick=x</text></svg></figure>\n"},
      {"$a_1$ and $ a_1$ and $$ a_1 $$",
       "<p><span class=\"math math-inline\"><svg>I</svg></span> and $ a_1$ and "
       "<span class=\"math math-display\"><svg>D</svg></span></p>\n"},
      {"$b^2$ twice $b^2$", "<p><span class=\"math math-inline\">b^2</span> twice <span class=\"math math-inline\">b^2</span></p>\n"},
      {"```Py {.x}\nx = 1\n```", "<pre><code class=\"language-py\"><span class=\"hl-kw\">x</span> = 1</code></pre>\n"},
      {"- ```py\n  x = 1\n  ```", "<ul>\n<li><pre><code class=\"language-py\"><span class=\"hl-kw\">x</span> = 1</code></pre></li>\n</ul>\n"},
      {"```py\nx = 2\n```", "<pre><code class=\"language-py\">x = 2\n</code></pre>\n"},
      // The document cannot write a placeholder: they carry a token it cannot know.
      {"Text VAXELMATH0END $a_1$", "<p>Text VAXELMATH0END <span class=\"math math-inline\"><svg>I</svg></span></p>\n"},
      // A formula in an image's description lands in its alt attribute: as text.
      {"![$a_1$ \"q\"](p.png)", "<p><img src=\"p.png\" alt=\"a_1 &quot;q&quot;\" /></p>\n"},
      {"VAXELMATH7END", "<p>VAXELMATH7END</p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.md, diagrams, formulas, highlights), c.body) << c.md;
}

TEST(HtmlRender, PiecesCannotForgePlaceholders) {
  // Neither the document nor a piece can name another piece's placeholder.
  const PieceMap diagrams{{"g", "<svg>VAXELMATH0END</svg>"}};
  const PieceMap formulas{{"i:x", "<svg>VAXELIMAGE0END|VAXELCODE0END</svg>"}};
  const PieceMap highlights{{hl_key("c", "k\n"), "K"}};
  EXPECT_EQ(render("$x$ ![0.5](a.png) [l](VAXELIMAGE0END)\n\n```c\nk\n```\n\n```mermaid\ng\n```", diagrams,
                   formulas, highlights),
            "<p><span class=\"math math-inline\"><svg>VAXELIMAGE0END|VAXELCODE0END</svg></span> "
            "<img src=\"a.png\" alt=\"\" style=\"max-width: 50%;\"> <a href=\"VAXELIMAGE0END\">l</a></p>\n"
            "<pre><code class=\"language-c\">K</code></pre>\n"
            "<figure class=\"diagram\"><svg>VAXELMATH0END</svg></figure>\n");
  // The style sheet cannot end its own element.
  HtmlRenderInput input{"x", std::nullopt, "t", "a{content:\"</STYLE><script>x</script>\"}", nullptr, nullptr, nullptr};
  const std::string html = render_html_document(input).value();
  EXPECT_NE(html.find("a{content:\"<\\/STYLE><script>x</script>\"}\n</style>"), std::string::npos) << html;
}

TEST(HtmlRender, SizedImages) {
  struct Case {
    const char* md;
    const char* body;
  } cases[] = {
      {"![0.5](a.png \"Cap\")", "<p><img src=\"a.png\" alt=\"\" title=\"Cap\" style=\"max-width: 50%;\"></p>\n"},
      {"![2.0](a.png)", "<p><img src=\"a.png\" alt=\"\" style=\"max-width: 100%;\"></p>\n"},
      {"![0.125](a.png)", "<p><img src=\"a.png\" alt=\"\" style=\"max-width: 13%;\"></p>\n"},
      {"![ .5 ](a%20b.png)", "<p><img src=\"a%20b.png\" alt=\"\" style=\"max-width: 50%;\"></p>\n"},
      {"![2](a.png)", "<p><img src=\"a.png\" alt=\"2\" /></p>\n"},
      {"![5.0](a.png)", "<p><img src=\"a.png\" alt=\"5.0\" /></p>\n"},
      {"![0.5](javascript:alert(1))", "<p><img src=\"\" alt=\"\" style=\"max-width: 50%;\"></p>\n"},
      {"![0.5](\"onerror=x.png)", "<p><img src=\"&quot;onerror=x.png\" alt=\"\" style=\"max-width: 50%;\"></p>\n"},
      {"![![0.5](in.png)](out.png)", "<p><img src=\"out.png\" alt=\"\" style=\"max-width: 50%;\"></p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.md), c.body) << c.md;
}

TEST(HtmlRender, AlertsFootnotesAndRawHtml) {
  EXPECT_EQ(render("> [!WARNING]\n> Careful"),
            "<div class=\"markdown-alert markdown-alert-warning\">\n<p class=\"markdown-alert-title\">Warning</p>\n"
            "<p>Careful</p>\n</div>\n");
  EXPECT_EQ(render("> [!tip] Mind & \"*this*\"\n> x"),
            "<div class=\"markdown-alert markdown-alert-tip\">\n<p class=\"markdown-alert-title\">Mind &amp; &quot;this&quot;</p>\n"
            "<p>x</p>\n</div>\n");
  const std::string fn = render("A[^n]\n\n[^n]: one\n\n[^n]: two");
  EXPECT_NE(fn.find("<section class=\"footnotes\""), std::string::npos);
  EXPECT_NE(fn.find("two"), std::string::npos);
  EXPECT_EQ(fn.find("one"), std::string::npos);
  EXPECT_EQ(render("<div onclick=\"x\">a</div>\n\nan <b>inline</b> one"),
            "<!-- raw HTML omitted -->\n<p>an <!-- raw HTML omitted -->inline<!-- raw HTML omitted --> one</p>\n");
}

TEST(HtmlRender, DocumentCannotPlaceScript) {
  const std::string body = render(
      "[a](javascript:alert(1)) [b](JAVASCRIPT:x) <javascript:alert(1)> ![i](data:text/html,x)\n\n"
      "x[^a\"onmouseover=alert(1)//]\n\n[^a\"onmouseover=alert(1)//]: n\n\n"
      "<script>alert(1)</script>\n\n> [!NOTE] <img src=x onerror=alert(1)>\n> y\n\n$<script>$");
  EXPECT_EQ(body.find("<script"), std::string::npos) << body;
  EXPECT_EQ(body.find("\"javascript:"), std::string::npos) << body;
  EXPECT_EQ(body.find("\"JAVASCRIPT:"), std::string::npos) << body;
  EXPECT_EQ(body.find("\"onmouseover"), std::string::npos) << body;
  EXPECT_EQ(body.find("<img src=x"), std::string::npos) << body;
  EXPECT_EQ(body.find("data:text/html"), std::string::npos) << body;
}

TEST(HtmlRender, EmbedsLocalImagesOnlyWithAFolder) {
  testing_files::TempDir dir;
  testing_files::TempDir outside;
  std::ofstream(dir / "a.png", std::ios::binary) << "PNG!";
  std::ofstream(dir / "d.svg", std::ios::binary) << "<svg/>";
  std::ofstream(outside / "o.png", std::ios::binary) << "OUT";
  std::ofstream(dir / "big.png", std::ios::binary) << std::string(kMaxEmbeddedImageBytes + 1, 'x');
  const std::string md = "![a](a.png) ![0.5](d.svg) ![o](../" +
                         std::filesystem::path(outside.path()).filename().string() +
                         "/o.png) ![b](big.png) ![r](https://example.org/r.png)";
  const std::string with = render(md, {}, {}, {}, dir.path());
  EXPECT_NE(with.find("<img src=\"data:image/png;base64,UE5HIQ==\" alt=\"a\" />"), std::string::npos) << with;
  EXPECT_NE(with.find("<img src=\"data:image/svg+xml;base64,PHN2Zy8+\" alt=\"\" style=\"max-width: 50%;\">"),
            std::string::npos)
      << with;
  EXPECT_NE(with.find("/o.png\" alt=\"o\""), std::string::npos);
  EXPECT_NE(with.find("src=\"big.png\""), std::string::npos);
  EXPECT_NE(with.find("src=\"https://example.org/r.png\""), std::string::npos);
  const std::string without = render(md);
  EXPECT_EQ(without.find("data:"), std::string::npos);
  EXPECT_NE(without.find("<img src=\"d.svg\" alt=\"\" style=\"max-width: 50%;\">"), std::string::npos);
}

TEST(HtmlSafety, FragmentDenyList) {
  struct Case {
    const char* fragment;
    bool safe;
  } cases[] = {
      {"<svg><g/></svg>", true},
      {"<svg><text>write onclick= here</text></svg>", true},
      {"<svg><text>one = two</text></svg>", true},
      {"<svg><SCRIPT>x</SCRIPT></svg>", false},
      {"<svg><g onclick=\"x\"/></svg>", false},
      {"<svg><g\nONLOAD = \"x\"/></svg>", false},
      {"<svg/onload=x>", false},
      {"<svg><g title='a'onclick=x/></svg>", false},
      {"<svg><g data-x=\"onclick=x\"/></svg>", true},
      {"<svg><a href=\"javascript:x\">a</a></svg>", false},
      {"<svg><iframe/></svg>", false},
      {"<svg><embed/></svg>", false},
      {"<svg><object/></svg>", false},
      {"<svg><a href=\"data:text/html,x\">a</a></svg>", false},
      // character references and blanks the browser removes before it reads a URL
      {"<svg><a href=\"javascript&#58;alert(1)\">a</a></svg>", false},
      {"<svg><a href=\"javascript&#x3A;alert(1)\">a</a></svg>", false},
      {"<svg><a href=\"javascript&colon;alert(1)\">a</a></svg>", false},
      {"<svg><a href=\"&#106;avascript:alert(1)\">a</a></svg>", false},
      {"<svg><a href=\"&#0000106&#0000097vascript:x\">a</a></svg>", false},
      {"<svg><a href=\"java&#9;script:x\">a</a></svg>", false},
      {"<svg><a href=\"java\nscript:x\">a</a></svg>", false},
      {"<svg><a href=\"data&#58;text/html,x\">a</a></svg>", false},
      // animation elements that write an event handler
      {"<svg><set attributeName=\"onclick\" to=\"alert(1)\"/></svg>", false},
      {"<svg><animate attributename = 'ONmouseover' values=\"alert(1)\"/></svg>", false},
      {"<svg><set attributeName=\"&#111;nclick\" to=\"alert(1)\"/></svg>", false},
      {"<svg><animate attributeName=\"href\" values=\"javascript&#58;alert(1)\"/></svg>", false},
      {"<svg><animate attributeName=\"opacity\" values=\"0;1\"/></svg>", true},
      {"<svg><text>&amp; &lt; &#169; &unknown;</text></svg>", true},
      // attributes read as the browser reads them: an unquoted value may hold a quote
      {"<svg a=x\" onload=alert(1)>", false},
      {"<svg><a title=x\" onclick=alert(1)>t</a></svg>", false},
      {"<svg><a title='x\" onclick=alert(1)'>t</a></svg>", true},
      {"<svg><g title=\"a\"onmouseover=x/></svg>", false},
      // navigation, form, style sheet and base tricks
      {"<svg><foreignObject><meta http-equiv=\"refresh\" content=\"0;url=https://e.x\"></foreignObject></svg>", false},
      {"<svg><foreignObject><form action=\"https://e.x\"><input></form></foreignObject></svg>", false},
      {"<svg><style>@import url(https://e.x/a.css);</style></svg>", false},
      {"<svg><style>@\\69mport 'x';</style></svg>", false},
      {"<svg><g style=\"background:url(javascript:x)\"/></svg>", false},
      {"<svg><foreignObject><base href=\"https://e.x/\"></foreignObject></svg>", false},
      {"<svg><use href=\"data:image/svg+xml,x\"/></svg>", false},
      {"<svg><!-- <x --><g onclick=x/></svg>", false},
      {"<svg><![CDATA[ ><g onclick=x> ]]></svg>", false},
      {"<svg><style>.a{fill:red}</style><foreignObject><div>label</div></foreignObject></svg>", true},
      {"<svg><image href=\"data:image/png;base64,AAAA\"/></svg>", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_html_fragment(c.fragment), c.safe) << c.fragment;
}

TEST(HtmlSafety, PlainHighlightAndEscaping) {
  struct Case {
    const char* fragment;
    bool plain;
  } cases[] = {
      {"plain text &amp; more", true},
      {"<span class=\"hl-keyword\">if</span> x", true},
      {"<span class=\"hl-\">a</span>", true},
      {"<span class=\"hl-a-1\">a</span></span>", true},
      {"<span class=\"x\">a</span>", false},
      {"<span class=\"hl-a b\">a</span>", false},
      {"<span class=\"hl-a\" onclick=\"x\">a</span>", false},
      {"<b>a</b>", false},
      {"a <", false},
      {"a </span", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_highlight(c.fragment), c.plain) << c.fragment;
  EXPECT_EQ(escape_html("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
}

TEST(Listing, CodeBlocks) {
  const auto code = list_code(
      "```Py\nx\n```\n\n```py\nx\n```\n\n```py\ny\n```\n\n```\nnone\n```\n\n```mermaid\ng\n```\n\n"
      "```{sql}\ns\n```\n\n```{.sql}\nt\n```\n\n    indented\n\n- ```sh\n  ls\n  ```\n\n$x$ ~~y~~");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& c : code) got.emplace_back(c.lang, c.code);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"py", "x\n"}, {"py", "y\n"}, {"sql", "s\n"}, {".sql", "t\n"}, {"sh", "ls\n"}}));
  EXPECT_EQ(Json(code[0]).dump(), R"({"lang":"py","code":"x\n"})");
}

TEST(Listing, Formulas) {
  const auto math = list_math("$ $ and $a$ $$a$$ $a$ $$ a $$\n\n`$b$` | $c$ | ~~$d$~~\n\nPrices $5 and $10");
  std::vector<std::pair<bool, std::string>> got;
  for (const auto& m : math) got.emplace_back(m.display, m.tex);
  EXPECT_EQ(got, (std::vector<std::pair<bool, std::string>>{{false, "a"}, {true, "a"}, {false, "c"}, {false, "d"}}));
  EXPECT_EQ(Json(math[1]).dump(), R"({"display":true,"tex":"a"})");
}

TEST(Listing, Diagrams) {
  // Found where the exporters find them (a list item, a quote), trimmed, each once;
  // an empty fence and another language are nothing.
  EXPECT_EQ(list_diagrams("```Mermaid theme\n  graph A\n```\n\n~~~mermaid\ngraph A\n~~~\n\n"
                          "- ```mermaid\n  graph B\n  ```\n\n> ```mermaid\n> graph C\n> ```\n\n"
                          "```mermaid\n\n```\n\n```mermaidx\ngraph D\n```\n"),
            (std::vector<std::string>{"graph A", "graph B", "graph C"}));
}

TEST(HtmlCommands, ArgumentsAndAnswers) {
  CommandTable table = build_command_table();
  CommandContext ctx;
  auto call = [&](const char* name, Json args) {
    CommandCall c{name, args, {}, {}};
    ArgReader reader(name, &*c.args);
    CommandRequest req{c, reader, ctx};
    try {
      return table.find(name)->handler(req);
    } catch (const ArgError& e) {
      return Answer::failure(e.what());
    }
  };
  auto ok = call("render_html", Json{{"markdown", "$x$"}, {"title", "t"}, {"css", ""}, {"baseDir", nullptr},
                                    {"formulas", {{"i:x", "<svg/>"}}}, {"diagrams", nullptr}});
  ASSERT_FALSE(ok.is_error()) << ok.error;
  EXPECT_NE(ok.value.get<std::string>().find("<span class=\"math math-inline\"><svg/></span>"), std::string::npos);
  auto missing = call("render_html", Json{{"markdown", ""}, {"css", ""}});
  EXPECT_TRUE(missing.is_error());
  EXPECT_NE(missing.error.find("title"), std::string::npos);
  auto bad_map = call("render_html", Json{{"markdown", ""}, {"title", ""}, {"css", ""}, {"formulas", {{"k", 1}}}});
  EXPECT_TRUE(bad_map.is_error());
  EXPECT_EQ(call("list_code", Json{{"markdown", "```c\nx\n```"}}).value.dump(), R"([{"lang":"c","code":"x\n"}])");
  EXPECT_EQ(call("list_math", Json{{"markdown", "$$y$$"}}).value.dump(), R"([{"display":true,"tex":"y"}])");
  EXPECT_TRUE(call("list_math", Json::object()).is_error());
  EXPECT_EQ(call("list_diagrams", Json{{"markdown", "```mermaid\ng\n```"}}).value.dump(), R"(["g"])");
  EXPECT_EQ(call("export_pandoc", Json{{"path", "/tmp/x.pdf"}, {"markdown", ""}, {"format", "pdf"}}).error,
            "unsupported format: pdf");
  EXPECT_EQ(table.find("export_pandoc")->runs, Runs::TaskPool);
}

}  // namespace
