#include "app/app_state.h"
#include "app/page_call_arguments.h"

namespace vaxel {

void WebEventSink::emit(std::string_view name, const Json& payload) {
  std::string script = "window.__vaxel&&window.__vaxel.dispatch(" + json_text(Json(std::string(name))) + "," +
                       json_text(payload) + ")";
  App* app = &app_;
  invoke_on_main([app, script = std::move(script)] {
    // The view may be gone while the window closes; events are then dropped.
    if (!app->view) return;
    webkit_web_view_evaluate_javascript(app->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

namespace {

void on_paced_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> handled(static_cast<std::function<void()>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) g_error_free(error);
  if (value) g_object_unref(value);
  (*handled)();
}

}  // namespace

// The page may install `window.__vaxelPace(name, payload)`, a promise that settles
// when it is ready for the next delivery of that stream (asked with the last
// payload); without it the answer of the call itself paces the stream. One call
// carries all the payloads: each call costs the page far more than its bytes do.
// They travel as the call's arguments, not in its source: the body stays the same
// text each time, and the page neither parses nor interns their long strings.
void WebEventSink::emit_paced(std::string_view name, std::vector<Json> payloads, std::function<void()> handled) {
  if (payloads.empty()) {
    handled();
    return;
  }
  static constexpr std::string_view kPacedBody =
      "const list=Object.values(ps);"
      "const v=window.__vaxel;if(v)for(const p of list)v.dispatch(n,p);"
      "const pace=window.__vaxelPace;return pace?await pace(n,list[list.length-1]):null;";
  GVariant* arguments = page_call_arguments(name, payloads);
  // Payloads the arguments cannot carry are written into the source instead.
  std::string body = arguments ? std::string(kPacedBody)
                               : "const n=" + json_text(Json(std::string(name))) +
                                     ",ps=" + json_text(Json(std::move(payloads))) + ";" + std::string(kPacedBody);
  App* app = &app_;
  invoke_on_main([app, body = std::move(body), arguments, handled = std::move(handled)]() mutable {
    if (!app->view) {
      if (arguments) g_variant_unref(arguments);
      handled();
      return;
    }
    auto* callback = new std::function<void()>(std::move(handled));
    webkit_web_view_call_async_javascript_function(app->view, body.c_str(), static_cast<gssize>(body.size()),
                                                   arguments, nullptr, nullptr, nullptr, on_paced_answer, callback);
    if (arguments) g_variant_unref(arguments);
  });
}

}  // namespace vaxel
