#include "export/pandoc_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "export/local_image.h"
#include "files/utf8_text.h"
#include "markdown/markdown_document.h"
#include "platform/file_write.h"

namespace vaxel {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kMalformedTree = "pandoc: its syntax tree could not be read";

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

// The title an alert marker ("[!NOTE]", any case) gives, or nothing.
std::optional<std::string_view> alert_marker_title(std::string_view marker) {
  if (marker.size() < 4 || !marker.starts_with("[!") || marker.back() != ']') return std::nullopt;
  const std::string_view word = marker.substr(2, marker.size() - 3);
  using markdown::AlertKind;
  for (AlertKind kind : {AlertKind::Note, AlertKind::Tip, AlertKind::Important, AlertKind::Warning, AlertKind::Caution}) {
    if (ascii_lower(word) == markdown::alert_kind_name(kind)) return markdown::alert_default_title(kind);
  }
  return std::nullopt;
}

Json plain_attr() { return Json::array({"", Json::array(), Json::array()}); }

Json str(std::string text) { return Json{{"t", "Str"}, {"c", std::move(text)}}; }

Json span(Json inlines) { return Json{{"t", "Span"}, {"c", Json::array({plain_attr(), std::move(inlines)})}}; }

// A note's number where a note cites it, set like the mark of a note.
Json superscript_number(int number) {
  return Json{{"t", "Superscript"}, {"c", Json::array({str(std::to_string(number))})}};
}

// The number after `open` at `at`, up to `close`; `end` is where `close` ends.
std::optional<std::size_t> marker_number(std::string_view text, std::size_t at, std::string_view close,
                                         std::size_t& end) {
  const std::size_t stop = text.find(close, at);
  if (stop == std::string_view::npos || stop == at || stop - at > 9) return std::nullopt;
  std::size_t n = 0;
  for (char c : text.substr(at, stop - at)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  end = stop + close.size();
  return n;
}

// One walk over the whole tree, in document order.
//
// Notes: DOCX and ODT have no place for a note inside a note. A note cited
// from the text is written where it is cited, as pandoc does; a note cited
// from inside a note is written once, as a note of its own right after the
// note of the text it came from, and the citing note shows its number. Notes
// are numbered in the order they are written, as the file numbers them.
class TreeWalk {
  static constexpr std::size_t kNoLabel = static_cast<std::size_t>(-1);

 public:
  TreeWalk(std::optional<std::string_view> base_dir, const MarkedFootnotes& marks,
           std::optional<std::string_view> picture_folder)
      : base_dir_(base_dir), marks_(marks), picture_folder_(picture_folder) {}

  // Takes each label's note from the paragraph that cites every label once.
  void take_cited_notes(Json& blocks) {
    if (marks_.labels == 0 || !blocks.is_array() || blocks.empty()) return;
    Json& first = blocks[0];
    const std::string lead = marks_.open + "n";
    if (!element_type(first) || *element_type(first) != "Para" || !first["c"].is_array() || first["c"].empty() ||
        !first["c"][0].is_object() || !first["c"][0]["c"].is_string() ||
        !first["c"][0]["c"].get_ref<const std::string&>().starts_with(lead))
      return;
    contents_.resize(marks_.labels);
    number_of_.assign(marks_.labels, 0);
    std::size_t label = kNoLabel;
    for (Json& inline_element : first["c"]) {
      const std::string* type = element_type(inline_element);
      if (!type) continue;
      if (*type == "Str" && inline_element["c"].is_string()) {
        const std::string& text = inline_element["c"].get_ref<const std::string&>();
        std::size_t end = 0;
        const auto number = text.starts_with(lead) ? marker_number(text, lead.size(), marks_.close, end) : std::nullopt;
        label = number.value_or(kNoLabel);
      } else if (*type == "Note" && label < contents_.size()) {
        contents_[label] = std::move(inline_element["c"]);
        label = kNoLabel;
      }
    }
    blocks.erase(blocks.begin());
  }

  void walk(Json& value) {
    if (value.is_array()) {
      for (Json& item : value) walk(item);
    } else if (value.is_object()) {
      if (const std::string* type = element_type(value)) {
        element(value, *type);
        return;
      }
      for (auto& [key, item] : value.items()) walk(item);
    } else if (value.is_string() && !marks_.open.empty() &&
               value.get_ref<const std::string&>().find(marks_.open) != std::string::npos) {
      // A reference inside code, a formula or an address is its text again.
      value = references_as_text(value.get_ref<const std::string&>());
    }
  }

  std::vector<std::string> left_out, fetched;

 private:
  void element(Json& e, const std::string& type) {
    if (type == "Image") {
      image(e);
      return;
    }
    if (type == "BlockQuote") alert_title_first(e);
    if (type == "Note") {
      Json content = e.contains("c") ? std::move(e["c"]) : Json::array();
      e = note(std::move(content), kNoLabel);
      return;
    }
    if (type == "Str" && !marks_.open.empty() && e["c"].is_string() &&
        e["c"].get_ref<const std::string&>().find(marks_.open) != std::string::npos) {
      e = text_with_references(e["c"].get<std::string>());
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

  // Walks the note markers of `text`: what lies between them goes to
  // `on_text`, each marker's index into the written references to
  // `on_reference`. A marker that is not one of ours is text.
  template <class OnText, class OnReference>
  void for_each_reference(std::string_view text, OnText on_text, OnReference on_reference) const {
    std::size_t at = 0;
    for (std::size_t m = text.find(marks_.open); m != std::string_view::npos; m = text.find(marks_.open, at)) {
      std::size_t end = 0;
      const auto k = marker_number(text, m + marks_.open.size(), marks_.close, end);
      on_text(text.substr(at, m - at));
      if (k && *k < marks_.written.size()) {
        on_reference(*k);
        at = end;
      } else {
        on_text(std::string_view(marks_.open));
        at = m + marks_.open.size();
      }
    }
    on_text(text.substr(at));
  }

  std::string references_as_text(std::string_view text) const {
    std::string out;
    for_each_reference(
        text, [&](std::string_view piece) { out += piece; }, [&](std::size_t k) { out += marks_.written[k]; });
    return out;
  }

  // A Str holding markers: the text with a note (or a note's number) at each.
  Json text_with_references(std::string_view text) {
    Json inlines = Json::array();
    std::string plain;
    for_each_reference(
        text, [&](std::string_view piece) { plain += piece; },
        [&](std::size_t k) {
          const std::size_t label = marks_.note_of[k];
          if (label >= contents_.size() || !contents_[label]) {
            plain += marks_.written[k];  // no such note: the reference reads as it is written
            return;
          }
          if (!plain.empty()) inlines.push_back(str(std::exchange(plain, {})));
          inlines.push_back(note(*contents_[label], label));
        });
    if (!plain.empty()) inlines.push_back(str(std::move(plain)));
    if (inlines.size() == 1) return std::move(inlines[0]);
    return span(std::move(inlines));
  }

  // A note cited where `content` stands: in the text, the note itself and
  // after it the notes it cites; in a note, the cited note's number.
  Json note(Json content, std::size_t label) {
    const bool labelled = label != kNoLabel;
    if (note_depth_ > 0) {
      if (labelled && number_of_[label] != 0) return superscript_number(number_of_[label]);
      const int number = ++last_number_;
      if (labelled) number_of_[label] = number;
      hoisted_->push_back(std::move(content));
      return superscript_number(number);
    }
    const int number = ++last_number_;
    if (labelled && number_of_[label] == 0) number_of_[label] = number;
    std::deque<Json> cited;
    hoisted_ = &cited;
    ++note_depth_;
    walk(content);
    Json notes = Json::array({Json{{"t", "Note"}, {"c", std::move(content)}}});
    while (!cited.empty()) {
      Json next = std::move(cited.front());
      cited.pop_front();
      walk(next);
      notes.push_back(Json{{"t", "Note"}, {"c", std::move(next)}});
    }
    --note_depth_;
    hoisted_ = nullptr;
    if (notes.size() == 1) return std::move(notes[0]);
    return span(std::move(notes));
  }

  // A block quote marked as an alert ("[!WARNING]" alone on its first line,
  // or before a title of its own) opens with the alert's title, as the HTML
  // export shows it, in place of the marker.
  static void alert_title_first(Json& quote) {
    Json& blocks = quote["c"];
    if (!blocks.is_array() || blocks.empty() || !element_type(blocks[0]) || *element_type(blocks[0]) != "Para") return;
    Json& inlines = blocks[0]["c"];
    if (!inlines.is_array() || inlines.empty() || !element_type(inlines[0]) || *element_type(inlines[0]) != "Str" ||
        !inlines[0]["c"].is_string())
      return;
    const auto title = alert_marker_title(inlines[0]["c"].get_ref<const std::string&>());
    if (!title) return;
    auto is_type = [&](std::size_t i, std::initializer_list<std::string_view> types) {
      const std::string* type = element_type(inlines[i]);
      return type && std::find(types.begin(), types.end(), *type) != types.end();
    };
    if (inlines.size() > 1 && !is_type(1, {"Space", "SoftBreak", "LineBreak"})) return;
    std::size_t line_end = 1;
    while (line_end < inlines.size() && !is_type(line_end, {"SoftBreak", "LineBreak"})) ++line_end;
    std::size_t first = 1, last = line_end;
    while (first < last && is_type(first, {"Space"})) ++first;
    while (last > first && is_type(last - 1, {"Space"})) --last;
    Json heading = Json::array();
    for (std::size_t i = first; i < last; ++i) heading.push_back(std::move(inlines[i]));
    if (heading.empty()) heading.push_back(str(std::string(*title)));
    Json rest = Json::array();
    for (std::size_t i = line_end + 1; i < inlines.size(); ++i) rest.push_back(std::move(inlines[i]));
    Json opened = Json::array({Json{{"t", "Para"}, {"c", Json::array({Json{{"t", "Strong"}, {"c", std::move(heading)}}})}}});
    if (!rest.empty()) opened.push_back(Json{{"t", "Para"}, {"c", std::move(rest)}});
    for (std::size_t i = 1; i < blocks.size(); ++i) opened.push_back(std::move(blocks[i]));
    blocks = std::move(opened);
  }

  static Json raw_as_code(Json e, bool block) {
    std::string text;
    if (auto c = e.find("c"); c != e.end() && c->is_array() && c->size() == 2 && (*c)[1].is_string())
      text = (*c)[1].get<std::string>();
    return Json{{"t", block ? "CodeBlock" : "Code"}, {"c", Json::array({plain_attr(), std::move(text)})}};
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

  std::optional<std::string> embed(const std::string& url) {
    std::optional<LocalImage> image;
    if (starts_with_ascii_ci(url, "data:")) image = decode_image_data_url(url);
    else if (base_dir_) image = load_local_image(*base_dir_, url);
    // A picture a reader could not draw is left out like a missing one.
    if (!image || !picture_looks_whole(*image)) return std::nullopt;
    if (!picture_folder_) return image_data_url(*image);
    // pandoc writes a picture's source into the DOCX beside its bytes: a
    // short name there, not the picture a second time as a data URL.
    const std::string name = std::to_string(++pictures_written_) + "." + image->ext;
    const std::string path = std::string(*picture_folder_) + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const int error = write_all(fd, image->data);
    if (::close(fd) != 0 || error != 0) return std::nullopt;
    return name;
  }

  std::optional<std::string_view> base_dir_;
  const MarkedFootnotes& marks_;
  std::optional<std::string_view> picture_folder_;
  int pictures_written_ = 0;
  std::vector<std::optional<Json>> contents_;  // per label cited: its note's blocks
  std::vector<int> number_of_;                 // per label cited: the number it was first written with
  int last_number_ = 0;
  int note_depth_ = 0;
  std::deque<Json>* hoisted_ = nullptr;  // the notes the note being written cites, to come after it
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

Result<PandocTree> prepare_pandoc_tree(std::string_view pandoc_json, std::optional<std::string_view> base_dir,
                                       const MarkedFootnotes& notes, std::optional<std::string_view> picture_folder) {
  Json tree = Json::parse(pandoc_json, nullptr, false);
  if (tree.is_discarded() || !tree.is_object() || !tree.contains("blocks")) return fail(std::string(kMalformedTree));
  std::vector<std::string> in_deep_text;
  flatten_deep_elements(tree, in_deep_text);
  TreeWalk walk(base_dir, notes, picture_folder);
  walk.take_cited_notes(tree["blocks"]);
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
