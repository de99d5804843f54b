// "dialog": message, ask and confirm (GTK message dialogs) and open and save (GTK file choosers),
// each modal to the calling window and answered when the user closes it. message answers true;
// ask and confirm answer whether the user agreed; open answers a path, a list of paths when
// "multiple" is set, or null; save answers a path or null.
#include <gtk/gtk.h>

#include <filesystem>

#include <fmt/format.h>

#include "webview/app_impl.h"
#include "webview/plugin_args.h"

namespace webview {
namespace {

using fw::json::Value;

// A missing key or a value that is not a boolean counts as false, so the text "true" does not set
// a flag.
bool flag(const Value& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Null when the window is gone or has no widget; the dialog then opens without a parent.
GtkWindow* parent_of(App& app, const Invocation& inv) {
  Window* w = app.window(inv.label);
  return w && w->widget() ? GTK_WINDOW(w->widget()) : nullptr;
}

// Shows `dialog` and answers `responder` with answer(response) once; the dialog is then destroyed.
void run_async(GtkWidget* dialog, Responder responder, std::function<Value(GtkWidget*, int)> answer) {
  // Lives on the heap because the dialog is answered long after run_async has returned. The signal
  // connection owns it, and its destroy notifier deletes it when the dialog goes.
  struct Pending {
    Responder responder;
    std::function<Value(GtkWidget*, int)> answer;
  };
  auto* pending = new Pending{std::move(responder), std::move(answer)};
  g_signal_connect_data(dialog, "response",
                        G_CALLBACK(+[](GtkWidget* d, int response, gpointer data) {
                          auto* p = static_cast<Pending*>(data);
                          // The answer must be computed before the dialog is destroyed, since
                          // chosen_paths reads the selection from the widget.
                          p->responder.resolve(p->answer(d, response));
                          gtk_widget_destroy(d);
                        }),
                        pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
                        GConnectFlags(0));
  // Only shows the dialog and returns: no nested main loop runs, and the page's promise stays
  // pending until the "response" signal.
  gtk_window_present(GTK_WINDOW(dialog));
}

// Builds the dialog without stock buttons and adds its own, so that the page can replace their
// labels. Closing the window gives a response that is not the agreeing one, so ask and confirm
// then answer false.
void message_dialog(App& app, const std::string& cmd, Invocation inv) {
  const Value& args = args_of(inv);
  const auto message = text_arg(args, "message");
  if (!message) return void(inv.responder.reject(fmt::format("{}: expected a message", inv.command)));
  const std::string kind = text_arg(args, "kind").value_or("info");
  // Error and warning apply to all three commands. Any other kind, an explicit "info" included,
  // gives the information type for message and the question type for ask and confirm.
  const GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING
                              : cmd == "message" ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
  // The text is passed through "%s" because this parameter is a printf format: a message such as
  // "100% done" would otherwise be read as one.
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(app, inv), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", message->c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text_arg(args, "title").value_or("Framewell").c_str());
  // The response that counts as agreement. It also picks the default button below, and ask changes
  // it because its button answers YES instead of OK.
  int yes = GTK_RESPONSE_OK;
  if (cmd == "message") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(args, "okButtonLabel").value_or("OK").c_str(), GTK_RESPONSE_OK);
  } else if (cmd == "ask") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(args, "noButtonLabel").value_or("No").c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(args, "yesButtonLabel").value_or("Yes").c_str(), GTK_RESPONSE_YES);
    yes = GTK_RESPONSE_YES;
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(args, "cancelButtonLabel").value_or("Cancel").c_str(),
                          GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(args, "okButtonLabel").value_or("OK").c_str(), GTK_RESPONSE_OK);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), yes);
  if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), yes)) gtk_widget_grab_focus(button);
  const bool is_message = cmd == "message";
  run_async(dialog, inv.responder, [yes, is_message](GtkWidget*, int response) {
    return is_message ? Value(true) : Value(response == yes);
  });
}

// Malformed entries are skipped instead of failing the dialog, so a wrong filter costs only
// itself.
void add_filters(GtkFileChooser* chooser, const Value& args) {
  const auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(f, "name").value_or("").c_str());
    for (const auto& ext : f["extensions"]) {
      if (!ext.is_string()) continue;
      // GTK's patterns are case-sensitive, so both spellings are added: "Png" gives "*.png" and
      // "*.PNG". An extension without letters, such as "7", is the same in both and is added once.
      std::string lower = ext.get<std::string>(), upper = lower;
      for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
      for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
      gtk_file_filter_add_pattern(filter, ("*." + lower).c_str());
      if (upper != lower) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    // The chooser takes over the filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A folder opens the chooser there; a file path names the file (save) or selects it (open).
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  namespace fs = std::filesystem;
  // With an error code the filesystem tests do not throw; a path that cannot be examined just
  // counts as absent.
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  const fs::path p(path);
  if (save) {
    // A folder that is gone opens its nearest existing parent rather than the working folder.
    fs::path folder = p.parent_path();
    while (folder.is_absolute() && !fs::is_directory(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
    // For "/a/b/c.txt" with only "/a" present, the loop has climbed from "/a/b" to "/a", which is
    // opened with "c.txt" as the proposed name. A bare "c.txt" has no parent, so only the name is
    // set. Relative folders are not climbed.
    if (p.has_parent_path() && fs::is_directory(folder, ec)) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  } else if (fs::exists(p, ec)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  } else if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
    // A file that does not exist cannot be selected, so its folder is opened instead; if that is
    // missing too, the chooser keeps its own starting folder.
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  }
}

// The chooser's answer: null when cancelled, else the path, or the list of paths when `multiple`.
Value chosen_paths(GtkWidget* d, int response, bool multiple) {
  // Cancel, Escape and closing the window all end here, also when several files were allowed: the
  // answer is then null, not an empty list.
  if (response != GTK_RESPONSE_ACCEPT) return Value();
  // The caller owns both the list and its strings, hence a g_free for each string after it is
  // copied and g_slist_free for the list.
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
  Value paths = Value::array();
  for (GSList* f = files; f; f = f->next) {
    paths.push_back(std::string(static_cast<const char*>(f->data)));
    g_free(f->data);
  }
  g_slist_free(files);
  if (multiple) return paths;
  return paths.empty() ? Value() : paths[0];
}

// Answers either from file_dialog_stand_in or from a real chooser; both ways pass through
// answered, so the observer is told in each case.
void file_dialog(App::Impl& impl, const std::string& cmd, Invocation inv) {
  App& app = impl.app;
  const Value& args = args_of(inv);
  // The observer hears every answer before the page does.
  auto answered = [&impl, label = inv.label, cmd, args](Value answer) {
    // args was captured as a copy, since the reference points into inv, which is gone by the time
    // the user answers. impl is held by reference and must outlive the open dialog.
    if (impl.file_dialog_observer) impl.file_dialog_observer(label, cmd, args, answer);
    return answer;
  };
  if (impl.file_dialog_stand_in) {
    if (auto canned = impl.file_dialog_stand_in()) return void(inv.responder.resolve(answered(std::move(*canned))));
  }
  const bool save = cmd == "save";
  // save ignores "multiple" and "directory". For open the two combine, letting the user pick
  // several folders.
  const bool multiple = !save && flag(args, "multiple");
  const GtkFileChooserAction action = save                       ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : flag(args, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                 : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = text_arg(args, "title").value_or(save ? "Save" : "Open");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent_of(app, inv), action, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Restricts the chooser to local files, since the answer is given as file system paths.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // GTK then asks before it accepts the name of an existing file, so the page hears of the choice
  // only after the user has agreed.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  if (const auto path = text_arg(args, "defaultPath"); path && !path->empty()) apply_default_path(chooser, *path, save);
  run_async(dialog, inv.responder, [multiple, answered](GtkWidget* d, int response) {
    return answered(chosen_paths(d, response, multiple));
  });
}

}  // namespace

InvokeHandler make_dialog_plugin(App::Impl& impl) {
  return [&impl](Invocation inv) {
    // Taken as a string of its own before inv is moved into the handler functions, which still
    // receive it.
    const std::string cmd = plugin_operation(inv);
    if (cmd == "message" || cmd == "ask" || cmd == "confirm") return message_dialog(impl.app, cmd, std::move(inv));
    if (cmd == "open" || cmd == "save") return file_dialog(impl, cmd, std::move(inv));
    inv.responder.reject(fmt::format("Command {} not found", inv.command));
  };
}

}  // namespace webview
