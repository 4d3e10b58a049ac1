#pragma once
// The syntax tree pandoc writes a DOCX or ODT from. pandoc parses the
// document into its JSON tree; this walks that tree and gives pandoc back one
// in which every image is either bytes checked here (written to a private
// folder, or a "data:" URL), a web address pandoc fetches itself, or its
// description in place of the picture. pandoc then opens no file of the
// document, whatever its syntax.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/result.h"
#include "export/footnote_expansion.h"

namespace vaxel {

struct PandocTree {
  std::string json;                  // pandoc's JSON, ready for "-f json"
  std::vector<std::string> left_out;  // pictures shown as their description, as written, each once
  std::vector<std::string> fetched;   // web addresses left for pandoc to fetch, as they are in `json`
};

// `pandoc_json` is pandoc's "-t json" output of `notes.markdown`; `base_dir`
// the document's folder (absent for an untitled document: no local picture
// is used then). Each picture used is written as a file of its own into
// `picture_folder` (a private folder pandoc then runs in) and named there by
// its file name; without a folder it is a data URL. Every note of the document is written, none inside another:
// a note cited from a note becomes a note of its own. Fails when the text is
// not a pandoc tree.
Result<PandocTree> prepare_pandoc_tree(std::string_view pandoc_json, std::optional<std::string_view> base_dir,
                                       const MarkedFootnotes& notes,
                                       std::optional<std::string_view> picture_folder = std::nullopt);

// The address pandoc fetches for an "http" or "https" picture, written so
// that pandoc reads it as a web address and never as a file name; nothing for
// any other address or one whose host part is malformed.
std::optional<std::string> fetchable_image_url(std::string_view url);

}  // namespace vaxel
