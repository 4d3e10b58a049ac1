#pragma once
// Reads a command's keyed arguments from the call's JSON object, producing the
// exact rejection messages the page sees when an argument cannot be read.
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answer.h"

namespace vaxel {

// The reason part of an argument rejection ("invalid type: ...", "missing field `x`").
struct ValueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole rejection message of one call ("invalid args `k` for command `c`: ...").
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string describe_json_value(const Json& j);  // "string \"x\"", "integer `-1`", ...

class RecordReader;

// A record type (an object argument) reads itself from a RecordReader.
template <class T>
concept ReadableRecord = requires(RecordReader& r) {
  { T::read(r) } -> std::same_as<T>;
};

template <class T>
T read_value(const Json& j);

// Fields of one JSON object, read with the JSON reader's own messages.
class RecordReader {
 public:
  explicit RecordReader(const Json& object) : object_(object) {}

  template <class T>
  T field(std::string_view key) const {
    auto it = object_.find(std::string(key));
    if (it == object_.end()) throw ValueError("missing field `" + std::string(key) + "`");
    return read_value<T>(*it);
  }

  template <class T>
  std::optional<T> optional_field(std::string_view key) const {
    auto it = object_.find(std::string(key));
    if (it == object_.end() || it->is_null()) return std::nullopt;
    return read_value<T>(*it);
  }

  const Json& json() const { return object_; }

 private:
  const Json& object_;
};

namespace detail {
[[noreturn]] void throw_type(const Json& j, std::string_view expected);

template <std::unsigned_integral U>
U read_unsigned(const Json& j, std::string_view expected) {
  if (j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0)) {
    auto v = j.get<std::uint64_t>();
    if (v > std::numeric_limits<U>::max())
      throw ValueError("invalid value: integer `" + std::to_string(v) + "`, expected " +
                       std::string(expected));
    return static_cast<U>(v);
  }
  if (j.is_number_integer()) {
    throw ValueError("invalid value: integer `" + std::to_string(j.get<std::int64_t>()) +
                     "`, expected " + std::string(expected));
  }
  throw_type(j, expected);
}
}  // namespace detail

template <class T>
T read_value(const Json& j) {
  if constexpr (std::same_as<T, std::string>) {
    if (!j.is_string()) detail::throw_type(j, "a string");
    return j.get<std::string>();
  } else if constexpr (std::same_as<T, bool>) {
    if (!j.is_boolean()) detail::throw_type(j, "a boolean");
    return j.get<bool>();
  } else if constexpr (std::same_as<T, std::uint16_t>) {
    return detail::read_unsigned<std::uint16_t>(j, "u16");
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    return detail::read_unsigned<std::uint32_t>(j, "u32");
  } else if constexpr (std::same_as<T, std::uint64_t>) {
    return detail::read_unsigned<std::uint64_t>(j, "u64");
  } else if constexpr (std::same_as<T, double>) {
    if (!j.is_number()) detail::throw_type(j, "f64");
    return j.get<double>();
  } else if constexpr (std::same_as<T, std::vector<std::string>>) {
    if (!j.is_array()) detail::throw_type(j, "a sequence");
    std::vector<std::string> out;
    out.reserve(j.size());
    for (const auto& item : j) out.push_back(read_value<std::string>(item));
    return out;
  } else if constexpr (std::same_as<T, std::map<std::string, std::string>>) {
    if (!j.is_object()) detail::throw_type(j, "a map");
    std::map<std::string, std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = read_value<std::string>(it.value());
    return out;
  } else if constexpr (std::same_as<T, Json>) {
    return j;
  } else if constexpr (ReadableRecord<T>) {
    if (!j.is_object()) detail::throw_type(j, "struct");
    RecordReader r(j);
    return T::read(r);
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this argument type");
  }
}

// Reads the keyed arguments of one call, in the order the handler asks for them.
// The first argument that cannot be read throws ArgError with the full message.
class ArgReader {
 public:
  // `args` is null when the call carried a raw byte body instead of JSON.
  ArgReader(std::string command, const Json* args) : command_(std::move(command)), args_(args) {}

  template <class T>
  T required(std::string_view key) const {
    const Json* v = lookup(key);
    if (!v) fail_with(key, "command " + command_ + " missing required key " + std::string(key));
    return convert<T>(key, *v);
  }

  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Json* v = lookup(key);
    if (!v || v->is_null()) return std::nullopt;
    return convert<T>(key, *v);
  }

  const std::string& command() const { return command_; }

 private:
  const Json* lookup(std::string_view key) const;
  [[noreturn]] void fail_with(std::string_view key, const std::string& reason) const;

  template <class T>
  T convert(std::string_view key, const Json& v) const {
    try {
      return read_value<T>(v);
    } catch (const ValueError& e) {
      fail_with(key, e.what());
    }
  }

  std::string command_;
  const Json* args_;
};

}  // namespace vaxel
