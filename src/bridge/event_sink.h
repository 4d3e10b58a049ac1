#pragma once
// Native -> page events. Emitting is fire-and-forget: a failure is never reported.
#include <functional>
#include <string_view>

#include "bridge/answer.h"

namespace vaxel {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Safe from any thread; events of one emitting thread keep their order.
  virtual void emit(std::string_view name, const Json& payload) = 0;
  // Emits, then calls `handled` (on any thread, exactly once) when the page has
  // taken the event in and is ready for more; streams use it to pace themselves.
  virtual void emit_paced(std::string_view name, const Json& payload, std::function<void()> handled) {
    emit(name, payload);
    handled();
  }
};

}  // namespace vaxel
