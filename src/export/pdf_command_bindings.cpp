#include "bridge/command_registry.h"
#include "export/pdf_settings.h"

namespace vaxel {

void register_pdf_commands(CommandTable& table) {
  table.add("load_pdf_settings", Runs::Main,
            [](CommandRequest&) { return to_answer(load_pdf_settings()); });
  table.add("save_pdf_settings", Runs::Main, [](CommandRequest& req) {
    auto settings = req.args.required<PdfSettings>("settings");
    return to_answer(save_pdf_settings(std::move(settings)));
  });
}

}  // namespace vaxel
