#pragma once
// Native -> page events. Emitting is fire-and-forget: a failure is never reported.
#include <functional>
#include <string_view>
#include <vector>

#include "bridge/answer.h"

namespace vaxel {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Safe from any thread; events of one emitting thread keep their order.
  virtual void emit(std::string_view name, const Json& payload) = 0;
  // Emits one event per payload, in order, as one delivery; then calls `handled`
  // (on any thread, exactly once) when the page has taken them in and is ready
  // for more. Streams use it to pace themselves.
  virtual void emit_paced(std::string_view name, std::vector<Json> payloads, std::function<void()> handled) {
    for (const auto& payload : payloads) emit(name, payload);
    handled();
  }
};

}  // namespace vaxel
