/*
 * Declares the functions through which subsystems add their commands to a table passed by
 * reference; a new subsystem needs its declaration here and its call in build_command_table, or
 * dispatch finds none of its names.
 */
#pragma once
// One registration function per subsystem; build_command_table calls them all.
#include "bridge/command_table.h"

namespace vaxel {

void register_file_commands(CommandTable& table);
void register_image_commands(CommandTable& table);
void register_clipboard_commands(CommandTable& table);
void register_pdf_commands(CommandTable& table);
void register_html_commands(CommandTable& table);
void register_session_commands(CommandTable& table);
void register_terminal_commands(CommandTable& table);
void register_http_commands(CommandTable& table);
void register_spell_commands(CommandTable& table);
void register_browser_commands(CommandTable& table);

}  // namespace vaxel
