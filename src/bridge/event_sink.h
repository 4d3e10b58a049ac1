#pragma once
// Native -> page events. Emitting is fire-and-forget: a failure is never reported.
#include <string_view>

#include "bridge/answer.h"

namespace vaxel {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Safe from any thread; events of one emitting thread keep their order.
  virtual void emit(std::string_view name, const Json& payload) = 0;
};

}  // namespace vaxel
