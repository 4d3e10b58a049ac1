/*
 * Builds the table by handing one CommandTable to each subsystem in turn; a name registered by two
 * of them makes add throw and the build fail.
 */
#include "bridge/command_registry.h"

namespace vaxel {

CommandTable build_command_table() {
  CommandTable table;
  register_file_commands(table);
  register_image_commands(table);
  register_clipboard_commands(table);
  register_pdf_commands(table);
  register_html_commands(table);
  register_session_commands(table);
  register_terminal_commands(table);
  register_http_commands(table);
  register_spell_commands(table);
  register_browser_commands(table);
  return table;
}

}  // namespace vaxel
