#pragma once
// What one command call answers: a JSON value, raw bytes, or a message.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "bridge/result.h"

namespace vaxel {

using Json = nlohmann::ordered_json;

// JSON text safe to splice into a script: invalid UTF-8 is replaced, never thrown.
inline std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Answer {
  // Text is a value already written as JSON text: a large answer is serialised on
  // the thread that made it, so the main thread only hands the text over.
  enum class Kind { Value, Bytes, Error, Text };
  Kind kind = Kind::Value;
  Json value;          // Kind::Value
  std::string bytes;   // Kind::Bytes; Kind::Text holds the JSON text here
  std::string error;   // Kind::Error

  static Answer of(Json v) { return Answer{Kind::Value, std::move(v), {}, {}}; }
  static Answer null() { return of(Json(nullptr)); }
  static Answer raw(std::string b) { return Answer{Kind::Bytes, {}, std::move(b), {}}; }
  static Answer failure(std::string message) {
    return Answer{Kind::Error, {}, {}, std::move(message)};
  }
  static Answer text(std::string json) { return Answer{Kind::Text, {}, std::move(json), {}}; }
  bool is_error() const { return kind == Kind::Error; }
  // The value of a Value or Text answer.
  Json json() const { return kind == Kind::Text ? Json::parse(bytes) : value; }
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
