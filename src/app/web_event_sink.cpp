#include "app/app_state.h"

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
void WebEventSink::emit_paced(std::string_view name, std::vector<Json> payloads, std::function<void()> handled) {
  if (payloads.empty()) {
    handled();
    return;
  }
  std::string body = "const n=" + json_text(Json(std::string(name))) + ",ps=" + json_text(Json(std::move(payloads))) +
                     ";const v=window.__vaxel;if(v)for(const p of ps)v.dispatch(n,p);"
                     "const pace=window.__vaxelPace;return pace?await pace(n,ps[ps.length-1]):null;";
  App* app = &app_;
  invoke_on_main([app, body = std::move(body), handled = std::move(handled)]() mutable {
    if (!app->view) {
      handled();
      return;
    }
    auto* callback = new std::function<void()>(std::move(handled));
    webkit_web_view_call_async_javascript_function(app->view, body.c_str(), static_cast<gssize>(body.size()),
                                                   nullptr, nullptr, nullptr, nullptr, on_paced_answer, callback);
  });
}

}  // namespace vaxel
