#pragma once
// The one gate every page-supplied path passes before the file system is touched.
// It refuses relative paths, file types the command does not handle and anything
// inside a hidden credential or configuration folder, and checks again after
// following links so that a link cannot lead a refused target past it. Callers
// that pass the guard go on with the path exactly as sent; the resolved form is
// only used for checking.
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

using ExtensionList = std::span<const std::string_view>;

inline constexpr std::string_view kMarkdownExtensionArray[] = {"md", "markdown", "txt"};
inline constexpr std::string_view kMarkdownOrHtmlExtensionArray[] = {"md", "markdown", "txt",
                                                                     "html"};
inline constexpr std::string_view kPdfExtensionArray[] = {"pdf"};
inline constexpr ExtensionList kMarkdownExtensions{kMarkdownExtensionArray};
inline constexpr ExtensionList kMarkdownOrHtmlExtensions{kMarkdownOrHtmlExtensionArray};
inline constexpr ExtensionList kPdfExtensions{kPdfExtensionArray};

// The extension of the path's last component, without the dot: none when there is
// no last component, it is "..", it has no dot, or its only dot is its first
// character (".md"). May be empty ("a.").
std::optional<std::string_view> path_extension(std::string_view path);

// True when the path has an extension equal to one of the list, ASCII case ignored.
bool has_extension_in(std::string_view path, ExtensionList extensions);
bool has_extension_in(std::string_view path, std::initializer_list<std::string_view> extensions);

// True when the path's name ends in md, markdown or txt (any case); the path need not exist.
bool is_markdown_file(std::string_view path);

// True when a whole component of the path names a hidden credential or
// configuration folder (.ssh, .gnupg, ...), ASCII case ignored.
bool is_sensitive_path(std::string_view path);

// "{path}: path not allowed"
std::string path_not_allowed_message(std::string_view path);
// "{path}: not an existing absolute folder"
std::string not_an_existing_folder_message(std::string_view path);

// The guard for a file of one of the given types.
Status check_file_path(std::string_view path, ExtensionList extensions);
Status check_file_path(std::string_view path, std::initializer_list<std::string_view> extensions);
// The guard without a type test: folders and files of any type.
Status check_any_path(std::string_view path);
// The guard for an image file (a type image_mime_for knows).
Status check_image_path(std::string_view path);

// The test of the two "open in" commands: an absolute path naming an existing
// folder, links followed. No sensitive-name test: nothing is read or written.
Status check_existing_absolute_folder(std::string_view path);

}  // namespace vaxel
