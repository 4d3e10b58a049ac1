#include "bridge/call_args.h"

#include <cstring>
#include <optional>

namespace vaxel {
namespace {

constexpr std::string_view kInvalidBody = "invalid request body";

// Thrown from the parser callback to stop at the first container too deep; the
// parser builds nothing beyond it.
struct TooDeep {
  std::string key;
};

// The JSON library reads a string character by character, growing two buffers
// as it goes and copying the result once more: a document of megabytes sent as
// one argument took a tenth of a second of the main thread. This reader copies
// each run of plain characters at once. It takes only what it is sure the
// library would read the same way and gives up on everything else (a \u
// escape, a control character, anything not UTF-8, nesting at the limit, any
// syntax error), which the library then reads, with its own result and message.
class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : text_(text) {}

  std::optional<Json> read() {
    Json out;
    if (!value(out, 0)) return std::nullopt;
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return out;
  }

 private:
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }

  bool take(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool value(Json& out, int open) {
    skip_space();
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{': return object(out, open);
      case '[': return array(out, open);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't': return literal("true", Json(true), out);
      case 'f': return literal("false", Json(false), out);
      case 'n': return literal("null", Json(nullptr), out);
      default: return number(out);
    }
  }

  bool literal(std::string_view word, Json made, Json& out) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    out = std::move(made);
    return true;
  }

  // Numbers are few and short: the library reads each one, so its types
  // (unsigned, signed, floating) and its limits stay exactly as they were.
  bool number(Json& out) {
    std::size_t end = at_;
    while (end < text_.size() && std::strchr("0123456789+-.eE", text_[end]) && text_[end] != '\0') ++end;
    if (end == at_) return false;
    Json n = Json::parse(text_.substr(at_, end - at_), nullptr, false);
    if (n.is_discarded() || !n.is_number()) return false;
    at_ = end;
    out = std::move(n);
    return true;
  }

  bool object(Json& out, int open) {
    if (open >= kMaxArgumentDepth) return false;
    ++at_;
    out = Json::object();
    if (take('}')) return true;
    do {
      skip_space();
      std::string key;
      if (at_ >= text_.size() || text_[at_] != '"' || !string(key) || !take(':')) return false;
      Json item;
      if (!value(item, open + 1)) return false;
      // A repeated key keeps its first place and its last value, as the library has it.
      out[std::move(key)] = std::move(item);
    } while (take(','));
    return take('}');
  }

  bool array(Json& out, int open) {
    if (open >= kMaxArgumentDepth) return false;
    ++at_;
    out = Json::array();
    if (take(']')) return true;
    do {
      Json item;
      if (!value(item, open + 1)) return false;
      out.push_back(std::move(item));
    } while (take(','));
    return take(']');
  }

  // Where the string that starts at `from` (past its opening quote) ends: at
  // the first quote not escaped, or at the end of the text.
  std::size_t closing_quote(std::size_t from) const {
    for (;;) {
      const void* found = std::memchr(text_.data() + from, '"', text_.size() - from);
      if (!found) return text_.size();
      std::size_t quote = static_cast<const char*>(found) - text_.data();
      std::size_t slashes = 0;
      while (quote - slashes > from && text_[quote - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) return quote;
      from = quote + 1;
    }
  }

  // The string starting at the opening quote.
  bool string(std::string& out) {
    ++at_;
    // Escapes only shorten it: one allocation, not one per doubling of megabytes.
    out.reserve(closing_quote(at_) - at_);
    for (;;) {
      std::size_t run = at_;
      while (run < text_.size()) {
        auto c = static_cast<unsigned char>(text_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(text_.data() + at_, run - at_);
      at_ = run;
      if (at_ >= text_.size()) return false;
      auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c >= 0x80) {
        std::size_t length = utf8_length(at_);
        if (!length) return false;
        out.append(text_.data() + at_, length);
        at_ += length;
        continue;
      }
      if (c != '\\' || at_ + 1 >= text_.size()) return false;
      char escaped = 0;
      switch (text_[at_ + 1]) {
        case '"': escaped = '"'; break;
        case '\\': escaped = '\\'; break;
        case '/': escaped = '/'; break;
        case 'b': escaped = '\b'; break;
        case 'f': escaped = '\f'; break;
        case 'n': escaped = '\n'; break;
        case 'r': escaped = '\r'; break;
        case 't': escaped = '\t'; break;
        default: return false;
      }
      out.push_back(escaped);
      at_ += 2;
    }
  }

  // The length of the well-formed UTF-8 character at `at`, or 0.
  std::size_t utf8_length(std::size_t at) const {
    auto byte = [&](std::size_t i) { return at + i < text_.size() ? static_cast<unsigned char>(text_[at + i]) : 0u; };
    auto tail = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) { return byte(i) >= lo && byte(i) <= hi; };
    unsigned lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
    if (lead == 0xE0) return tail(1, 0xA0) && tail(2) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return tail(1) && tail(2) ? 3 : 0;
    if (lead == 0xED) return tail(1, 0x80, 0x9F) && tail(2) ? 3 : 0;
    if (lead == 0xF0) return tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return tail(1) && tail(2) && tail(3) ? 4 : 0;
    if (lead == 0xF4) return tail(1, 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
    return 0;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

Result<Json> parse_call_args(std::string_view command, std::string_view text) {
  if (auto plain = PlainReader(text).read()) return std::move(*plain);
  std::string top_key;
  auto watch = [&top_key](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) top_key = parsed.get<std::string>();
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxArgumentDepth)
      throw TooDeep{top_key};
    return true;
  };
  try {
    Json args = Json::parse(text.begin(), text.end(), watch, false);
    if (args.is_discarded()) return fail(std::string(kInvalidBody));
    return args;
  } catch (const TooDeep& deep) {
    std::string subject = deep.key.empty() ? "invalid args" : "invalid args `" + deep.key + "`";
    return fail(subject + " for command `" + std::string(command) + "`: nesting deeper than " +
                std::to_string(kMaxArgumentDepth) + " levels");
  }
}

}  // namespace vaxel
