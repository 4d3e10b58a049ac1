#include "bridge/command_registry.h"
#include "export/pdf_export.h"
#include "export/pdf_settings.h"
#include "typeset/typeset_client.h"

namespace vaxel {

void register_pdf_commands(CommandTable& table) {
  table.add("export_pdf", Runs::TaskPool, [](CommandRequest& req) {
    auto path = req.args.required<std::string>("path");
    auto markdown = req.args.required<std::string>("markdown");
    auto options = req.args.required<PdfExportOptions>("options");
    return to_answer(export_pdf(path, markdown, options));
  });
  table.add("print_pdf", Runs::TaskPool, [](CommandRequest& req) {
    auto markdown = req.args.required<std::string>("markdown");
    auto options = req.args.required<PdfExportOptions>("options");
    return to_answer(print_pdf(markdown, options));
  });
  table.add("load_pdf_settings", Runs::Main, [](CommandRequest&) {
    // The page asks for the defaults when it opens its PDF dialog: an export
    // or a print follows, so the typesetting helper starts now, while the
    // user chooses, and the export does not wait for it.
    TypesetHelper::prepare_shared();
    return to_answer(load_pdf_settings());
  });
  table.add("save_pdf_settings", Runs::Main, [](CommandRequest& req) {
    auto settings = req.args.required<PdfSettings>("settings");
    return to_answer(save_pdf_settings(std::move(settings)));
  });
}

}  // namespace vaxel
