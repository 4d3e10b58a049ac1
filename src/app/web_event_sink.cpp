#include "app/app_state.h"

namespace vaxel {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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

}  // namespace vaxel
