#pragma once
// Native dialogs for the page: a two-button question and the open/save choosers.
// All run without blocking the main loop and answer through a callback.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"

namespace vaxel {

struct MessageDialogRequest {
  std::string title;
  std::string message;
  std::string kind;  // "info", "warning" or "error"
  std::string ok_label;
  std::string cancel_label;
};

struct FileFilterSpec {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;
  std::vector<FileFilterSpec> filters;
};

// Answers true when the first (ok) button was chosen.
void show_message_dialog(App& app, const MessageDialogRequest& request, std::function<void(bool)> done);

// Like show_message_dialog, but tells closing the box (nothing) apart from the
// second button (false), for questions where only an explicit answer may act.
void show_message_choice(App& app, const MessageDialogRequest& request,
                         std::function<void(std::optional<bool>)> done);

// Answers a path, a list of paths (multiple) or null when cancelled.
void show_file_dialog(App& app, const FileDialogRequest& request, std::function<void(Json)> done);

// End-to-end tests answer dialogs from a file given with --test-dialogs: a JSON
// array whose first element answers the next dialog. Each dialog is also logged
// as one JSON line to "<file>.log". Answers null when the list is empty.
Json take_scripted_answer(const std::string& file, const Json& shown);

}  // namespace vaxel
