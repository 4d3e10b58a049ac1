#include <gtest/gtest.h>

#include <map>

#include "bridge/command_table.h"

namespace vaxel {
namespace {

// Every command the page may call, with the thread its body runs on.
const std::map<std::string, Runs> kCommands = {
    {"initial_file", Runs::Main},       {"list_dir", Runs::TaskPool},          {"file_mtime", Runs::Main},
    {"read_text_file", Runs::TaskPool},     {"write_text_file", Runs::TaskPool},  {"delete_file", Runs::Main},
    {"code_editor_name", Runs::Main},   {"open_in_code_editor", Runs::Main}, {"open_in_file_manager", Runs::TaskPool},
    {"search_folder", Runs::TaskPool},  {"save_session", Runs::TaskPool},  {"load_session", Runs::TaskPool},
    {"clear_session", Runs::TaskPool},  {"history_add", Runs::TaskPool},   {"history_list", Runs::TaskPool},
    {"history_read", Runs::TaskPool},       {"read_image_file", Runs::TaskPool},   {"fetch_remote_image", Runs::Task},
    {"save_asset", Runs::Main},         {"import_asset", Runs::Main},      {"export_pdf", Runs::TaskPool},
    {"print_pdf", Runs::TaskPool},      {"load_pdf_settings", Runs::Main}, {"save_pdf_settings", Runs::Main},
    {"render_html", Runs::Main},        {"list_code", Runs::Main},         {"list_math", Runs::Main},
    {"export_pandoc", Runs::TaskPool},  {"term_start", Runs::Main},        {"term_write", Runs::Main},
    {"term_resize", Runs::Main},        {"term_stop", Runs::Main},         {"clipboard_get", Runs::Task},
    {"clipboard_set", Runs::Main},      {"primary_get", Runs::Task},       {"primary_set", Runs::Main},
    {"browser_show", Runs::Main},       {"browser_bounds", Runs::Main},    {"browser_hide", Runs::Main},
    {"browser_close", Runs::Main},      {"browser_go", Runs::Main},        {"browser_nav", Runs::Main},
    {"http_send", Runs::Task},          {"http_env", Runs::Main},          {"http_dotenv", Runs::Main},
    {"http_process_env", Runs::Main},   {"spell_suggest", Runs::Task},     {"set_spellcheck", Runs::Main},
    // Beyond the page's 48: the size beside the modification time, for the outside-change watch.
    {"file_stat", Runs::Main},
    // The words of a document that no dictionary accepts, for its underlining.
    {"spell_check", Runs::Task},
    // Whether a restart would end a program running in the terminal.
    {"term_foreground", Runs::Main},
    // The diagrams an export draws, listed as the exporters look them up.
    {"list_diagrams", Runs::Main},
    // The recovery session written from what changed since the last record.
    {"save_session_changes", Runs::TaskPool},
    // A document saved from what changed since its last save so.
    {"write_text_file_changes", Runs::TaskPool},
    // The tree's folder listing: compact, and only a stamp while the folder is unchanged.
    {"list_dir_compact", Runs::TaskPool},
};

TEST(CommandTable, ServesOnlyKnownCommandsOnTheirThreads) {
  ASSERT_EQ(kCommands.size(), 55u);
  CommandTable table = build_command_table();
  ASSERT_FALSE(table.names().empty());
  for (const auto& name : table.names()) {
    auto known = kCommands.find(name);
    ASSERT_NE(known, kCommands.end()) << name << " is not a command of the page";
    EXPECT_EQ(table.find(name)->runs, known->second) << name;
  }
}

TEST(CommandTable, NamesMatchExactly) {
  CommandTable table = build_command_table();
  EXPECT_NE(table.find("list_dir"), nullptr);
  EXPECT_EQ(table.find("List_dir"), nullptr);
  EXPECT_EQ(table.find("list_dir "), nullptr);
  EXPECT_EQ(table.find("list"), nullptr);
}

}  // namespace
}  // namespace vaxel
