#include "app/command_channel.h"

#include <memory>
#include <optional>
#include <string_view>

#include "app/call_router.h"
#include "app/page_origin.h"
#include "bridge/call_args.h"
#include "bridge/call_secret.h"

namespace vaxel {

std::string event_shim_script(std::string_view call_secret) {
  // The secret is spliced as a JSON string; it is hex, so nothing needs escaping.
  return R"JS((() => {
  const MAX_QUEUED = 10000;
  const queued = new Map();
  const listeners = new Map();
  let secret = ")JS" + std::string(call_secret) + R"JS(";
  const deliver = (name, payload) => {
    for (const handler of [...(listeners.get(name) || [])]) {
      try { handler(payload); } catch (error) { console.error(error); }
    }
  };
  const shim = {
    listeners,
    dispatch(name, payload) {
      if ((listeners.get(name) || new Set()).size > 0) { deliver(name, payload); return; }
      let list = queued.get(name);
      if (!list) queued.set(name, (list = []));
      if (list.length < MAX_QUEUED) list.push(payload);
    },
    ready() {
      for (const [name, list] of [...queued]) {
        if ((listeners.get(name) || new Set()).size === 0) continue;
        queued.delete(name);
        for (const payload of list) deliver(name, payload);
      }
    },
    closeRequested: async () => true,
    takeCallSecret() { const s = secret; secret = ''; return s; },
  };
  Object.defineProperty(window, '__vaxel', { value: shim, writable: false, configurable: false });
})();)JS";
}

namespace {

// Keeps the reply and the script context alive until the answer is sent.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
};

void return_text(PendingReply& pending, const std::string& text) {
  // The script value copies the text as it is made: no copy of megabytes before that.
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(pending.js, bytes);
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  g_bytes_unref(bytes);
}

void answer(PendingReply& pending, const Answer& a) {
  switch (a.kind) {
    case Answer::Kind::Error: {
      // WebKit takes the error as a C string; as JSON text the message keeps any
      // NUL it holds, and the page's bridge decodes it.
      std::string text = json_text(Json(a.error));
      webkit_script_message_reply_return_error_message(pending.reply, text.c_str());
      return;
    }
    case Answer::Kind::Bytes:
      answer(pending, Answer::failure("this command answers bytes: call it over /__ipc"));
      return;
    case Answer::Kind::Value:
      // The answer travels as JSON text that the page parses: a value handed over
      // as an object would lose the order of its keys on the way.
      return_text(pending, json_text(a.value));
      return;
    case Answer::Kind::Text:
      return_text(pending, a.bytes);
      return;
  }
}

// The UTF-8 bytes of a string element of the message, NUL bytes included.
std::shared_ptr<GBytes> bytes_at(JSCValue* message, guint index) {
  std::unique_ptr<JSCValue, decltype(&g_object_unref)> item(jsc_value_object_get_property_at_index(message, index),
                                                             g_object_unref);
  if (!item || !jsc_value_is_string(item.get())) return nullptr;
  GBytes* bytes = jsc_value_to_string_as_bytes(item.get());
  if (!bytes) return nullptr;
  return std::shared_ptr<GBytes>(bytes, g_bytes_unref);
}

std::string_view view_of(GBytes* bytes) {
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return data ? std::string_view(data, size) : std::string_view();
}

// The whole text of a string element of the message, NUL bytes included.
std::optional<std::string> string_at(JSCValue* message, guint index) {
  auto bytes = bytes_at(message, index);
  if (!bytes) return std::nullopt;
  return std::string(view_of(bytes.get()));
}

// A call is [secret, command name, JSON text of the arguments]. Anything else,
// and any call without the launch's secret, is refused before it is read further.
// WebKitGTK does not say which frame posted a message, so the frame cannot be
// checked here as the byte channel checks the origin; the secret stands in for
// it. It reaches the top frame alone (the one script that carries it is injected
// there only), the page's bridge takes it before any other script runs and keeps
// it out of every global, and the page's policy loads no frame from an address
// (its srcdoc previews run no script; its diagram frame runs the page's own
// mermaid and nothing else): a frame that cannot read the page's own
// variables cannot learn it, and 256 random bits cannot be guessed.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  App& app = *static_cast<App*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  const char* uri = app.view ? webkit_web_view_get_uri(app.view) : nullptr;
  std::optional<std::string> secret = jsc_value_is_array(message) ? string_at(message, 0) : std::nullopt;
  if (!uri || !is_page_url(uri) || !secret || !call_secret_matches(app.call_secret, *secret)) {
    answer(*pending, Answer::failure(std::string(kRefusedMessage)));
    return TRUE;
  }
  auto name = string_at(message, 1);
  auto args_bytes = bytes_at(message, 2);
  if (!name || !args_bytes) {
    answer(*pending, Answer::failure("invalid request body"));
    return TRUE;
  }
  const std::string_view args_text = view_of(args_bytes.get());
  CommandCall call;
  // A command that runs off the main thread reads its arguments there, from
  // the engine's own bytes.
  const CommandSpec* spec = app.commands.find(*name);
  if (spec && spec->runs != Runs::Main) {
    call.args_text = ArgsText{args_bytes, args_text};
  } else {
    auto args = parse_call_args(*name, args_text);
    if (!args) {
      answer(*pending, Answer::failure(args.error()));
      return TRUE;
    }
    call.args = std::move(args).value();
  }
  call.name = std::move(*name);
  route_call(app, std::move(call), [pending](Answer a) { answer(*pending, a); });
  return TRUE;
}

}  // namespace

void install_command_channel(App& app, WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vaxel", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::vaxel", G_CALLBACK(on_message), &app);
  std::string source = event_shim_script(app.call_secret);
  WebKitUserScript* shim = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, shim);
  webkit_user_script_unref(shim);
}

}  // namespace vaxel
