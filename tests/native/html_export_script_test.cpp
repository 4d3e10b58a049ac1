// Exported HTML opened the way a user would open it: a WebKit view with
// scripts on, from a file: URL. Every payload below tries to run script, which
// would leave a mark on the page; none may.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "export/html_render.h"
#include "gtk_display.h"

namespace fs = std::filesystem;

namespace vaxel {
namespace {

// Each payload calls mark(): it records that script ran.
constexpr const char* kRun = "document.documentElement.setAttribute('data-ran','1')";

struct Payload {
  std::string name;
  std::string markdown;
  PieceMap diagrams, formulas, highlights;
};

std::vector<Payload> payloads() {
  const std::string run = kRun;
  std::vector<Payload> list;
  // A placeholder written by the document inside a link target, with a sized
  // image whose URL spills attributes into the link.
  list.push_back({"forged placeholder",
                  "[go](VAXELIMAGE0END) [x](VAXELMATH0END)\n\n![0.5](<x autofocus tabindex=1 onfocus=" + run +
                      " b>)\n\n$y$\n",
                  {}, {{"i:y", "<svg width=\"1ex\" height=\"1ex\"></svg>"}}, {}});
  // A formula inside an image's description lands in its alt attribute.
  list.push_back({"formula in alt", "![$q$ and ![0.5](a.png)](b.png)\n",
                  {}, {{"i:q", "<svg width=\"1ex\" height=\"1ex\" a=\"\" onload=\"" + run + "\"></svg>"}}, {}});
  list.push_back({"svg quoting", "```mermaid\na\n```\n\n```mermaid\nb\n```\n\n$c$\n",
                  {{"a", "<svg a=x\" onload=" + run + "><g/></svg>"},
                   {"b", "<svg><a title=x\" onclick=" + run + " id=l><text>t</text></a></svg>"}},
                  {{"i:c", "<svg width=\"1ex\" height=\"1ex\"><set attributeName=\"onmouseover\" to=\"" + run +
                               "\"/></svg>"}},
                  {}});
  list.push_back({"usual payloads",
                  "<script>" + run + "</script>\n\n<img src=x onerror=\"" + run + "\">\n\n"
                  "[j](javascript:" + run + ") [d](data:text/html,<script>" + run + "</script>)\n\n"
                  "![i](javascript:" + run + ")\n\n```js\nx\n```\n",
                  {}, {}, {{std::string("js") + '\0' + "x\n", "<img src=x onerror=\"" + run + "\">"}}});
  return list;
}

std::string page_attribute(WebKitWebView* view, const char* script) {
  std::string answer;
  bool done = false;
  struct Ctx {
    std::string* answer;
    bool* done;
  } ctx{&answer, &done};
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Ctx*>(data);
        if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr)) {
          char* s = jsc_value_to_string(v);
          *c->answer = s ? s : "";
          g_free(s);
          g_object_unref(v);
        }
        *c->done = true;
      },
      &ctx);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  return answer;
}

void pump_for(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
}

TEST(HtmlExportInBrowser, NoPayloadRunsScript) {
  if (!testing::ensure_gtk_display()) GTEST_SKIP() << "no display";
  const fs::path dir = fs::temp_directory_path() / ("vaxel-html-script-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  GtkWidget* window = gtk_offscreen_window_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  for (const Payload& p : payloads()) {
    HtmlRenderInput input{p.markdown, std::nullopt, "t", "body{}", &p.diagrams, &p.formulas, &p.highlights};
    auto html = render_html_document(input);
    ASSERT_TRUE(html.ok()) << p.name;
    const fs::path file = dir / "export.html";
    std::ofstream(file) << *html;
    bool loaded = false;
    gulong handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                                        if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                                      }), &loaded);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), ("file://" + file.string()).c_str());
    while (!loaded) g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(view, handler);
    // Scripts work on this page: ours runs, and the payloads get their chance
    // (focus, clicks on every link, pointer over every element).
    EXPECT_EQ(page_attribute(WEBKIT_WEB_VIEW(view), "1+1"), "2");
    page_attribute(WEBKIT_WEB_VIEW(view),
                   "for (const e of document.querySelectorAll('*')) {"
                   "  for (const t of ['mouseover','focus','click']) e.dispatchEvent(new Event(t)); }"
                   "for (const a of document.querySelectorAll('a')) a.click(); 0");
    pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(page_attribute(WEBKIT_WEB_VIEW(view), "document.documentElement.getAttribute('data-ran') || 'no'"),
              "no")
        << p.name << "\n"
        << *html;
  }
  gtk_widget_destroy(window);
  g_object_unref(settings);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vaxel
