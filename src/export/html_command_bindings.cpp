/*
 * Binds command names to the export functions: each handler reads its arguments by key, makes one
 * call and wraps the outcome as its answer. Rendering and pandoc export pass theirs through
 * to_answer, while the listing commands wrap a list as Json directly.
 */
#include <map>

#include "bridge/command_registry.h"
#include "export/code_math_listing.h"
#include "export/html_render.h"
#include "export/pandoc_export.h"

namespace vaxel {

void register_html_commands(CommandTable& table) {
  table.add("render_html", Runs::Main, [](CommandRequest& req) {
    const auto markdown = req.args.required<std::string>("markdown");
    const auto base_dir = req.args.optional<std::string>("baseDir");
    const auto title = req.args.required<std::string>("title");
    const auto css = req.args.required<std::string>("css");
    // A missing map becomes an empty one, where every lookup misses: a mermaid block then stays a
    // code block and a formula stays TeX text.
    const auto diagrams = req.args.optional<PieceMap>("diagrams").value_or(PieceMap{});
    const auto formulas = req.args.optional<PieceMap>("formulas").value_or(PieceMap{});
    const auto highlights = req.args.optional<PieceMap>("highlights").value_or(PieceMap{});
    // The three maps share one type, so swapping two would still compile. The input only views and
    // points at these locals, which must outlive the render call.
    HtmlRenderInput input{markdown, std::nullopt, title, css, &diagrams, &formulas, &highlights};
    if (base_dir) input.base_dir = *base_dir;
    return to_answer(render_html_document(input));
  });
  table.add("list_code", Runs::Main, [](CommandRequest& req) {
    return Answer::of(Json(list_code(req.args.required<std::string>("markdown"))));
  });
  table.add("export_pandoc", Runs::TaskPool, [](CommandRequest& req) {
    const auto path = req.args.required<std::string>("path");
    const auto markdown = req.args.required<std::string>("markdown");
    const auto format = req.args.required<std::string>("format");
    const auto base_dir = req.args.optional<std::string>("baseDir");
    // Stays empty without a base directory; otherwise it views the string in base_dir, which must
    // live until the export returns.
    std::optional<std::string_view> base;
    if (base_dir) base = *base_dir;
    return to_answer(export_pandoc(path, markdown, format, base));
  });
  table.add("list_math", Runs::Main, [](CommandRequest& req) {
    return Answer::of(Json(list_math(req.args.required<std::string>("markdown"))));
  });
  table.add("list_diagrams", Runs::Main, [](CommandRequest& req) {
    return Answer::of(Json(list_diagrams(req.args.required<std::string>("markdown"))));
  });
}

}  // namespace vaxel
