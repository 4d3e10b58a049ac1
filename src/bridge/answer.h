#pragma once
// What one command call answers: a JSON value, raw bytes, or a message.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "bridge/result.h"

namespace vaxel {

using Json = nlohmann::ordered_json;

struct Answer {
  enum class Kind { Value, Bytes, Error };
  Kind kind = Kind::Value;
  Json value;          // Kind::Value
  std::string bytes;   // Kind::Bytes
  std::string error;   // Kind::Error

  static Answer of(Json v) { return Answer{Kind::Value, std::move(v), {}, {}}; }
  static Answer null() { return of(Json(nullptr)); }
  static Answer raw(std::string b) { return Answer{Kind::Bytes, {}, std::move(b), {}}; }
  static Answer failure(std::string message) {
    return Answer{Kind::Error, {}, {}, std::move(message)};
  }
  bool is_error() const { return kind == Kind::Error; }
};

inline void to_json(Json& j, const Unit&) { j = nullptr; }

template <class T>
void to_json(Json& j, const std::optional<T>& v) {
  if (v) j = *v; else j = nullptr;
}

// Turns a command result into its answer; T must be convertible to Json.
template <class T>
Answer to_answer(const Result<T>& r) {
  if (!r.ok()) return Answer::failure(r.error());
  Json j = r.value();
  return Answer::of(std::move(j));
}

}  // namespace vaxel
