#include "export/pandoc_tree.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "export/local_image.h"

namespace vaxel {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kMalformedTree = "pandoc: its syntax tree could not be read";

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

void append_escaped(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// Copies `text`, escaping every byte a URI may not hold and any "%" that does
// not start an escape; `keep` says which other characters stay as they are.
template <class Keep>
void append_uri_part(std::string& out, std::string_view text, Keep keep) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += c;
    } else if (c != '%' && (is_unreserved(c) || is_sub_delim(c) || keep(c))) {
      out += c;
    } else {
      append_escaped(out, c);
    }
  }
}

bool valid_port(std::string_view port) {
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

bool valid_ip_literal(std::string_view literal) {
  if (literal.size() < 3 || literal.front() != '[' || literal.back() != ']') return false;
  for (char c : literal.substr(1, literal.size() - 2))
    if (!is_hex(c) && c != ':' && c != '.') return false;
  return true;
}

// Elements nested deeper than this are written as their text: pandoc takes
// any depth, but the walk below and the JSON writer recurse once per level,
// and a document of ">" characters must not run the thread out of stack.
constexpr int kMaxElementNesting = 64;

bool is_block_type(std::string_view type) {
  for (std::string_view block : {"Plain", "Para", "LineBlock", "CodeBlock", "RawBlock", "BlockQuote", "OrderedList",
                                 "BulletList", "DefinitionList", "Header", "HorizontalRule", "Table", "Figure", "Div",
                                 "Null"})
    if (type == block) return true;
  return false;
}

const std::string* element_type(const Json& value) {
  if (!value.is_object()) return nullptr;
  const auto type = value.find("t");
  return type != value.end() && type->is_string() ? &type->get_ref<const std::string&>() : nullptr;
}

// The text of an element and everything in it, read without recursion; the
// addresses of the pictures in it go to `pictures`.
std::string plain_text(const Json& root, std::vector<std::string>& pictures) {
  std::string text;
  std::vector<const Json*> stack{&root};
  while (!stack.empty()) {
    const Json* node = stack.back();
    stack.pop_back();
    if (node->is_array()) {
      for (auto it = node->rbegin(); it != node->rend(); ++it) stack.push_back(&*it);
      continue;
    }
    const std::string* type = element_type(*node);
    if (!type) continue;
    const auto content = node->find("c");
    const bool has_content = content != node->end();
    if (*type == "Str" && has_content && content->is_string()) {
      text += content->get_ref<const std::string&>();
    } else if (*type == "Space" || *type == "SoftBreak" || *type == "LineBreak") {
      text += ' ';
    } else if ((*type == "Code" || *type == "Math" || *type == "CodeBlock" || *type == "RawInline" ||
                *type == "RawBlock") &&
               has_content && content->is_array() && content->size() == 2 && (*content)[1].is_string()) {
      text += (*content)[1].get_ref<const std::string&>();
      text += ' ';
    } else if (*type == "Image" && has_content && content->is_array() && content->size() == 3) {
      const Json& target = (*content)[2];
      if (target.is_array() && !target.empty() && target[0].is_string()) pictures.push_back(target[0].get<std::string>());
      stack.push_back(&(*content)[1]);
    } else if (has_content) {
      if (is_block_type(*type)) text += ' ';
      stack.push_back(&*content);
    }
  }
  return text;
}

// Replaces every element nested past kMaxElementNesting by its text.
void flatten_deep_elements(Json& root, std::vector<std::string>& pictures) {
  std::vector<std::pair<Json*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (node->is_array()) {
      for (Json& item : *node) stack.emplace_back(&item, depth);
      continue;
    }
    if (!node->is_object()) continue;
    const std::string* type = element_type(*node);
    if (type && depth >= kMaxElementNesting) {
      const bool block = is_block_type(*type);
      Json text = {{"t", "Str"}, {"c", plain_text(*node, pictures)}};
      *node = block ? Json{{"t", "Para"}, {"c", Json::array({std::move(text)})}} : std::move(text);
      continue;
    }
    for (auto& [key, item] : node->items()) stack.emplace_back(&item, depth + (type ? 1 : 0));
  }
}

Json description_span(Json alt) {
  return Json{{"t", "Span"}, {"c", Json::array({Json::array({"", Json::array(), Json::array()}), std::move(alt)})}};
}

// One walk over the whole tree, in document order.
class TreeWalk {
 public:
  explicit TreeWalk(std::optional<std::string_view> base_dir) : base_dir_(base_dir) {}

  void walk(Json& value) {
    if (value.is_array()) {
      for (Json& item : value) walk(item);
    } else if (value.is_object()) {
      const auto type = value.find("t");
      if (type != value.end() && type->is_string()) {
        element(value, type->get_ref<const std::string&>());
        return;
      }
      for (auto& [key, item] : value.items()) walk(item);
    }
  }

  std::vector<std::string> left_out, fetched;

 private:
  void element(Json& e, const std::string& type) {
    if (type == "Image") {
      image(e);
      return;
    }
    // The reader is told to keep no raw markup; none may reach a writer that
    // would copy it into the file as it is.
    if (type == "RawInline" || type == "RawBlock") {
      e = raw_as_code(std::move(e), type == "RawBlock");
      return;
    }
    if (auto content = e.find("c"); content != e.end()) walk(*content);
  }

  static Json raw_as_code(Json e, bool block) {
    std::string text;
    if (auto c = e.find("c"); c != e.end() && c->is_array() && c->size() == 2 && (*c)[1].is_string())
      text = (*c)[1].get<std::string>();
    return Json{{"t", block ? "CodeBlock" : "Code"},
                {"c", Json::array({Json::array({"", Json::array(), Json::array()}), std::move(text)})}};
  }

  void image(Json& e) {
    Json& c = e["c"];
    if (!c.is_array() || c.size() != 3 || !c[1].is_array() || !c[2].is_array() || c[2].empty() ||
        !c[2][0].is_string()) {
      e = description_span(Json::array());
      return;
    }
    walk(c[1]);
    const std::string url = c[2][0].get<std::string>();
    if (auto target = image_target(url)) {
      c[2][0] = std::move(*target);
      return;
    }
    if (reported_.insert(url).second) left_out.push_back(url);
    e = description_span(std::move(c[1]));
  }

  // What pandoc gets for the picture at `url`: its bytes as a data URL, or a
  // web address it fetches; nothing when the picture is left out.
  std::optional<std::string> image_target(const std::string& url) {
    if (starts_with_ascii_ci(url, "http://") || starts_with_ascii_ci(url, "https://")) {
      auto address = fetchable_image_url(url);
      if (address) fetched.push_back(*address);
      return address;
    }
    auto known = embedded_.find(url);
    if (known == embedded_.end()) known = embedded_.emplace(url, embed(url)).first;
    return known->second;
  }

  std::optional<std::string> embed(const std::string& url) const {
    std::optional<LocalImage> image;
    if (starts_with_ascii_ci(url, "data:")) image = decode_image_data_url(url);
    else if (base_dir_) image = load_local_image(*base_dir_, url);
    // A picture a reader could not draw is left out like a missing one.
    if (!image || !picture_looks_whole(*image)) return std::nullopt;
    return image_data_url(*image);
  }

  std::optional<std::string_view> base_dir_;
  std::map<std::string, std::optional<std::string>> embedded_;
  std::set<std::string> reported_;
};

}  // namespace

std::optional<std::string> fetchable_image_url(std::string_view url) {
  std::string out;
  if (starts_with_ascii_ci(url, "http://")) out = "http://";
  else if (starts_with_ascii_ci(url, "https://")) out = "https://";
  else return std::nullopt;
  const std::string_view rest = url.substr(out.size());
  const std::size_t authority_end = std::min(rest.find_first_of("/?#\\"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
    if (!valid_ip_literal(host)) return std::nullopt;
    out += host;
  } else {
    // Credentials have no place in a picture's address.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    append_uri_part(out, host, [](char) { return false; });
  }
  if (port) {
    if (!valid_port(*port)) return std::nullopt;
    out += ':';
    out += *port;
  }
  bool fragment = false;
  append_uri_part(out, rest.substr(authority_end), [&fragment](char c) {
    if (c == '#') return !std::exchange(fragment, true);
    return c == ':' || c == '@' || c == '/' || c == '?';
  });
  return out;
}

Result<PandocTree> prepare_pandoc_tree(std::string_view pandoc_json, std::optional<std::string_view> base_dir) {
  Json tree = Json::parse(pandoc_json, nullptr, false);
  if (tree.is_discarded() || !tree.is_object() || !tree.contains("blocks")) return fail(std::string(kMalformedTree));
  std::vector<std::string> in_deep_text;
  flatten_deep_elements(tree, in_deep_text);
  TreeWalk walk(base_dir);
  walk.walk(tree);
  PandocTree out;
  out.json = tree.dump(-1, ' ', false, Json::error_handler_t::replace);
  out.left_out = std::move(walk.left_out);
  for (auto& url : in_deep_text)
    if (std::find(out.left_out.begin(), out.left_out.end(), url) == out.left_out.end())
      out.left_out.push_back(std::move(url));
  out.fetched = std::move(walk.fetched);
  return out;
}

}  // namespace vaxel
