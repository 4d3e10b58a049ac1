#include "platform/clipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

namespace vaxel {
namespace {

// X selection transfers time out inside GTK; this only guards against a main loop
// that no longer runs (shutdown), so a worker never waits forever.
constexpr auto kReadDeadline = std::chrono::seconds(10);

GtkClipboard* clipboard_of(Selection selection) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  return gtk_clipboard_get_for_display(display, selection == Selection::Primary ? GDK_SELECTION_PRIMARY
                                                                                 : GDK_SELECTION_CLIPBOARD);
}

void provide_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer owned) {
  const auto* text = static_cast<const std::string*>(owned);
  gtk_selection_data_set_text(data, text->data(), static_cast<gint>(text->size()));
}

void drop_text(GtkClipboard*, gpointer owned) { delete static_cast<std::string*>(owned); }

std::string text_or_empty(const gchar* text) { return text ? std::string(text) : std::string(); }

// The pending answer of one read; shared with the main-thread callback so that a
// late answer after the deadline touches nothing freed.
struct PendingRead {
  Selection selection;
  std::promise<Result<std::string>> answer;
};

void on_text_received(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<std::shared_ptr<PendingRead>> pending(static_cast<std::shared_ptr<PendingRead>*>(data));
  (*pending)->answer.set_value(text_or_empty(text));
}

gboolean start_read(gpointer data) {
  std::unique_ptr<std::shared_ptr<PendingRead>> pending(static_cast<std::shared_ptr<PendingRead>*>(data));
  GtkClipboard* clipboard = clipboard_of((*pending)->selection);
  if (!clipboard) {
    (*pending)->answer.set_value(fail(std::string(kClipboardBusyMessage)));
    return G_SOURCE_REMOVE;
  }
  gtk_clipboard_request_text(clipboard, on_text_received, pending.release());
  return G_SOURCE_REMOVE;
}

}  // namespace

Status set_selection_text(Selection selection, std::string_view text) {
  GtkClipboard* clipboard = clipboard_of(selection);
  if (!clipboard) return fail(std::string(kClipboardBusyMessage));

  std::unique_ptr<GtkTargetList, decltype(&gtk_target_list_unref)> list(gtk_target_list_new(nullptr, 0),
                                                                           gtk_target_list_unref);
  gtk_target_list_add_text_targets(list.get(), 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list.get(), &count);
  auto* owned = new std::string(text);
  gboolean placed = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), provide_text,
                                                drop_text, owned);
  gtk_target_table_free(targets, count);
  if (!placed) {
    delete owned;
    return fail(std::string(kClipboardPlaceFailedMessage));
  }
  // Lets a clipboard manager keep the text after the program exits.
  if (selection == Selection::Clipboard) gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return ok_status();
}

Result<std::string> read_selection_text(Selection selection) {
  if (g_main_context_is_owner(g_main_context_default())) {
    GtkClipboard* clipboard = clipboard_of(selection);
    if (!clipboard) return fail(std::string(kClipboardBusyMessage));
    std::unique_ptr<gchar, decltype(&g_free)> text(gtk_clipboard_wait_for_text(clipboard), g_free);
    return text_or_empty(text.get());
  }
  auto pending = std::make_shared<PendingRead>(PendingRead{selection, {}});
  auto future = pending->answer.get_future();
  // An explicit source, never a direct call: GTK must only be touched by the main loop.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, start_read, new std::shared_ptr<PendingRead>(pending), nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  if (future.wait_for(kReadDeadline) != std::future_status::ready) return fail(std::string(kClipboardBusyMessage));
  return future.get();
}

}  // namespace vaxel
