/*
 * Shows file and message dialogs and hands the answer to a callback: a path, a list of paths or
 * null for files, a yes, a no or nothing for messages. When app.test_dialogs is set, the answer
 * comes from that file and no dialog opens; otherwise a GTK dialog is shown and its response
 * handler calls back later. Both ways send save answers through finish_save_answer, which may ask
 * a second question before it calls back. What a pending dialog needs lives on the heap and is
 * freed by its response handler.
 */
#include "app/dialogs.h"

#include "app/implied_extension.h"

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

namespace vaxel {
namespace {

// A case-insensitive glob for one extension: "md" -> "*.[mM][dD]".
std::string extension_pattern(const std::string& ext) {
  std::string out = "*.";
  // isalpha needs a non-negative value, hence unsigned char. Characters that are not letters are
  // copied as they are: "mp3" gives "*.[mM][pP]3".
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Any kind other than "error" and "info" is shown as a warning.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "error") return GTK_MESSAGE_ERROR;
  if (kind == "info") return GTK_MESSAGE_INFO;
  return GTK_MESSAGE_WARNING;
}

// Both describe() overloads build the object that take_scripted_answer writes to its log, so a
// changed key changes that log.
Json describe(const MessageDialogRequest& r) {
  return Json{{"type", "message"}, {"title", r.title}, {"message", r.message}, {"kind", r.kind},
              {"okLabel", r.ok_label}, {"cancelLabel", r.cancel_label}};
}

Json describe(const FileDialogRequest& r) {
  Json filters = Json::array();
  for (const auto& f : r.filters) filters.push_back(Json{{"name", f.name}, {"extensions", f.extensions}});
  return Json{{"type", r.save ? "save" : "open"}, {"title", r.title}, {"defaultPath", r.default_path},
              {"directory", r.directory}, {"multiple", r.multiple}, {"filters", filters}};
}

// Created by show_file_dialog and deleted by on_file_response. The request is a copy, since the
// caller's may be gone by the time the user answers. `chooser` is an owned reference; the filters
// belong to the chooser.
struct FileDialogState {
  App& app;
  GtkFileChooserNative* chooser;
  FileDialogRequest request;
  std::vector<GtkFileFilter*> filters;  // in the order of request.filters
  std::function<void(Json)> done;
};

// "/home/a/notes.md" gives “notes.md”. Without a slash, npos + 1 wraps to 0 and the whole text is
// used.
std::string quoted_name(const std::string& path) {
  return "\u201C" + path.substr(path.find_last_of('/') + 1) + "\u201D";
}

// A save answer gets the extension its filter implies. The dialog's own question
// about replacing a file was about the name as typed, so when the completed name
// exists the user is asked about that one.
void finish_save_answer(App& app, const std::vector<std::string>& extensions, Json answer,
                        std::function<void(Json)> done) {
  // A cancelled dialog gives null, which goes through unchanged.
  if (!answer.is_string()) {
    done(std::move(answer));
    return;
  }
  std::string typed = answer.get<std::string>();
  std::string completed = with_implied_extension(typed, extensions);
  // If "/d/notes" was completed to "/d/notes.md" and that file exists, the question below is
  // asked. An unchanged name needs none here.
  if (completed == typed || !g_file_test(completed.c_str(), G_FILE_TEST_EXISTS)) {
    done(Json(completed));
    return;
  }
  MessageDialogRequest question{app.context.product_name, quoted_name(completed) + " already exists. Replace it?",
                                "warning", "Replace", "Cancel"};
  show_message_dialog(app, question, [completed, done = std::move(done)](bool replace) {
    // Declining to replace, or closing the question, gives null, the same answer as cancelling the
    // save dialog.
    done(replace ? Json(completed) : Json(nullptr));
  });
}

// The result refers into `request` and must not outlive it; the static empty list gives a request
// without filters something to refer to.
const std::vector<std::string>& first_filter_extensions(const FileDialogRequest& request) {
  static const std::vector<std::string> kNone;
  return request.filters.empty() ? kNone : request.filters.front().extensions;
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileDialogState> state(static_cast<FileDialogState*>(data));
  Json answer = nullptr;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (response == GTK_RESPONSE_ACCEPT) {
    // `multiple` has no effect on a save, which gives a single path.
    if (state->request.multiple && !state->request.save) {
      answer = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* it = files; it; it = it->next) {
        // The JSON value copies the name, so the string is freed at once and the list nodes after
        // the loop.
        answer.push_back(static_cast<char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(files);
    } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
      // Without a local file name the answer stays null, as for a cancel.
      answer = name;
      g_free(name);
    }
  }
  // The first filter's extensions apply unless the chosen filter is found below. The index works
  // because `filters` was filled in the order of request.filters.
  const std::vector<std::string>* extensions = &first_filter_extensions(state->request);
  GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
  for (size_t i = 0; i < state->filters.size(); ++i) {
    if (state->filters[i] == chosen) extensions = &state->request.filters[i].extensions;
  }
  std::vector<std::string> implied = *extensions;
  // Drops the reference from gtk_file_chooser_native_new. The chooser and its filters may go with
  // it, so everything needed from them is read above.
  g_object_unref(state->chooser);
  if (state->request.save) {
    finish_save_answer(state->app, implied, std::move(answer), std::move(state->done));
    return;
  }
  state->done(std::move(answer));
}

}  // namespace

Json take_scripted_answer(const std::string& file, const Json& shown) {
  std::ofstream(file + ".log", std::ios::app) << json_text(shown) << "\n";
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // The false argument makes bad JSON give a discarded value instead of an exception. It is not an
  // array, so it ends in null like an empty queue, which callers treat as a dialog closed without
  // an answer.
  Json queue = Json::parse(text.str(), nullptr, false);
  if (!queue.is_array() || queue.empty()) return nullptr;
  Json answer = queue.front();
  queue.erase(queue.begin());
  std::ofstream(file, std::ios::trunc) << json_text(queue);
  return answer;
}

void show_message_dialog(App& app, const MessageDialogRequest& request, std::function<void(bool)> done) {
  // Closing the box answers like its second button.
  show_message_choice(app, request, [done = std::move(done)](std::optional<bool> choice) { done(choice.value_or(false)); });
}

void show_file_dialog(App& app, const FileDialogRequest& request, std::function<void(Json)> done) {
  if (!app.test_dialogs.empty()) {
    Json answer = take_scripted_answer(app.test_dialogs, describe(request));
    if (request.save) finish_save_answer(app, first_filter_extensions(request), std::move(answer), std::move(done));
    else done(std::move(answer));
    return;
  }
  // A save request takes precedence over `directory`.
  GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), app.window, action,
                                  request.save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // GTK does not allow multiple selection in save mode.
  gtk_file_chooser_set_select_multiple(fc, request.multiple && !request.save);
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!request.default_path.empty()) {
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(request.default_path.c_str()),
                                                           g_object_unref);
    // An existing directory is opened itself. For "/home/a/x.md" the dialog opens in "/home/a", if
    // that exists, and a save also suggests the name "x.md".
    if (g_file_test(request.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, request.default_path.c_str());
    } else {
      std::unique_ptr<GFile, decltype(&g_object_unref)> parent(g_file_get_parent(file.get()), g_object_unref);
      // The parent is null for a root path. unique_ptr skips its deleter for null, so
      // g_object_unref is not called on it.
      if (parent) {
        std::unique_ptr<char, decltype(&g_free)> folder(g_file_get_path(parent.get()), g_free);
        if (folder && g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, folder.get());
      }
      std::unique_ptr<char, decltype(&g_free)> base(g_file_get_basename(file.get()), g_free);
      if (request.save && base) gtk_file_chooser_set_current_name(fc, base.get());
    }
  }
  auto* state = new FileDialogState{app, chooser, request, {}, std::move(done)};
  for (const auto& spec : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, spec.name.c_str());
    for (const auto& ext : spec.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    // Kept so that on_file_response can find the chosen filter by comparing pointers.
    state->filters.push_back(filter);
  }
  g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), state);
  // Returns at once; `done` runs from on_file_response when the user answers.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void show_message_choice(App& app, const MessageDialogRequest& request,
                         std::function<void(std::optional<bool>)> done) {
  using Done = std::function<void(std::optional<bool>)>;
  if (!app.test_dialogs.empty()) {
    Json answer = take_scripted_answer(app.test_dialogs, describe(request));
    // A scripted answer that is not a boolean counts as closing the box.
    done(answer.is_boolean() ? std::optional<bool>(answer.get<bool>()) : std::nullopt);
    return;
  }
  // The message is passed through "%s", so a percent sign in it is shown as text.
  GtkWidget* dialog = gtk_message_dialog_new(app.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(request.kind), GTK_BUTTONS_NONE, "%s",
                                             request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.c_str(), GTK_RESPONSE_OK);
  // Enter answers with the OK button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Done> cb(static_cast<Done*>(data));
                     // The box is destroyed before the callback runs, so a callback that opens
                     // another dialog does not stack it on this one.
                     gtk_widget_destroy(GTK_WIDGET(d));
                     if (response == GTK_RESPONSE_OK) (*cb)(true);
                     else if (response == GTK_RESPONSE_CANCEL) (*cb)(false);
                     else (*cb)(std::nullopt);
                   }),
                   new Done(std::move(done)));
  gtk_widget_show_all(dialog);
}

}  // namespace vaxel
