#include "app/command_channel.h"

#include <memory>

#include "app/call_router.h"
#include "app/page_origin.h"

namespace vaxel {

const char* const kEventShimScript = R"JS((() => {
  const MAX_QUEUED = 10000;
  const queued = new Map();
  const listeners = new Map();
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
  };
  Object.defineProperty(window, '__vaxel', { value: shim, writable: false, configurable: false });
})();)JS";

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

void answer(PendingReply& pending, const Answer& a) {
  switch (a.kind) {
    case Answer::Kind::Error:
      webkit_script_message_reply_return_error_message(pending.reply, a.error.c_str());
      return;
    case Answer::Kind::Bytes:
      webkit_script_message_reply_return_error_message(pending.reply, "this command answers bytes: call it over /__ipc");
      return;
    case Answer::Kind::Value: {
      // The answer travels as JSON text that the page parses: a value handed over
      // as an object would lose the order of its keys on the way.
      std::string text = json_text(a.value);
      JSCValue* value = jsc_value_new_string(pending.js, text.c_str());
      webkit_script_message_reply_return_value(pending.reply, value);
      g_object_unref(value);
      return;
    }
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  App& app = *static_cast<App*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  // A navigation away from the embedded page must not keep the command channel.
  const char* uri = app.view ? webkit_web_view_get_uri(app.view) : nullptr;
  if (!uri || !is_page_url(uri)) {
    answer(*pending, Answer::failure("commands are only served to the application page"));
    return TRUE;
  }
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_json(message, 0), g_free);
  Json parsed = text ? Json::parse(text.get(), nullptr, false) : Json();
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    answer(*pending, Answer::failure("invalid request body"));
    return TRUE;
  }
  CommandCall call;
  call.name = parsed["cmd"].get<std::string>();
  call.args = parsed.contains("args") ? parsed["args"] : Json::object();
  route_call(app, std::move(call), [pending](Answer a) { answer(*pending, a); });
  return TRUE;
}

}  // namespace

void install_command_channel(App& app, WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vaxel", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::vaxel", G_CALLBACK(on_message), &app);
  WebKitUserScript* shim = webkit_user_script_new(kEventShimScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, shim);
  webkit_user_script_unref(shim);
}

}  // namespace vaxel
