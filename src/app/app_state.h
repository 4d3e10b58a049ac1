#pragma once
// Everything the window layer shares between its GTK callbacks. One instance per
// process, created by run() and alive until the process ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/body_parts.h"
#include "app/generated_context.h"
#include "app/gtk_task_runner.h"
#include "bridge/command_table.h"
#include "bridge/event_sink.h"
#include "terminal/terminal_state.h"

namespace vaxel {

struct App;

// Evaluates a dispatcher call in the main page for each event.
class WebEventSink : public EventSink {
 public:
  explicit WebEventSink(App& app) : app_(app) {}
  void emit(std::string_view name, const Json& payload) override;
  void emit_paced(std::string_view name, std::vector<Json> payloads, std::function<void()> handled) override;

 private:
  App& app_;
};

struct App {
  GeneratedContext context;
  CommandTable commands;
  CommandContext command_context;
  Terminal terminal;
  std::unique_ptr<GtkTaskRunner> runner;
  std::unique_ptr<WebEventSink> events;

  // Every call must carry it; only the main page's top frame is ever told it.
  std::string call_secret;
  // Parts of long request bodies still waiting for their last part.
  BodyParts body_parts;

  bool automation = false;
  std::string test_dialogs;  // scripted dialog answers (automation only)

  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool close_confirmed = false;
  bool close_pending = false;
  std::int64_t page_restarted_at_us = 0;  // monotonic time of the last restart after the web process ended
  gboolean system_prefers_dark = FALSE;
};

}  // namespace vaxel
