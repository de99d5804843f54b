/*
 * Takes over file drags that come from other applications onto a web view and hands the dropped
 * paths to a handler as JSON, leaving other drags to WebKit. Motion and drop decide whether a drag
 * is ours and record it in a DropState shared by the four signal handlers. The drop then requests
 * the URI list, and its arrival runs the list through local_paths_from_uri_list and
 * file_drop_payload. Stopping a signal's emission is what keeps WebKit from handling the same
 * drag.
 */
#include "webview/file_drop.h"

#include <sys/stat.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "webview/uri.h"

namespace webview {
namespace {

// Returns a view into the caller's text, valid only as long as that text. The carriage return goes
// too, since URI lists end lines with CRLF and are split at '\n'.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (g_ascii_tolower(text[i]) != prefix[i]) return false;
  }
  return true;
}

std::string base_name(const std::string& path) {
  std::string_view p(path);
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

struct DropState {
  FileDropHandler handler;
  bool ours = false;  // the drag in progress came from another application
};

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

// A drag from another application that offers a URI list; in-process drags stay WebKit's.
bool is_outside_file_drag(GdkDragContext* context) {
  // GTK returns a source widget only for drags begun in this process, so null means the drag came
  // from outside.
  return gtk_drag_get_source_widget(context) == nullptr && offers_uri_list(context);
}

}  // namespace

std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= uri_list.size()) {
    const auto end = uri_list.find('\n', start);
    const std::string_view line = trimmed(uri_list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // Going one past the size ends the loop after a last line that has no newline.
    start = end == std::string_view::npos ? uri_list.size() + 1 : end + 1;
    if (line.empty() || line.front() == '#' || !starts_with_nocase(line, "file:")) continue;
    std::string_view rest = line.substr(5);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      const auto slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view host = rest.substr(0, slash);
      // An empty host or "localhost" means this machine; other hosts are skipped. The length check
      // turns the prefix test into a whole-word match.
      if (!host.empty() && !(host.size() == 9 && starts_with_nocase(host, "localhost"))) continue;
      rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) continue;
    auto decoded = percent_decode(rest);
    // Decoding comes after the host is split off, so an encoded slash cannot shift that split. A
    // path with a NUL is dropped because c_str() users such as stat would see it cut short.
    if (!decoded || decoded->find('\0') != std::string::npos) continue;
    paths.push_back(std::move(*decoded));
  }
  return paths;
}

fw::json::Value file_drop_payload(const std::vector<std::string>& paths, double x, double y) {
  fw::json::Value files = fw::json::Value::array();
  fw::json::Value rejected = fw::json::Value::array();
  for (const auto& path : paths) {
    struct stat st{};
    // stat follows links, so a link to a regular file is accepted. Folders and paths that cannot
    // be read go to `rejected`, by base name only.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      files.push_back(path);
    } else {
      rejected.push_back(base_name(path));
    }
  }
  fw::json::Value payload = fw::json::Value::object();
  payload["paths"] = std::move(files);
  payload["position"] = fw::json::Value{{"x", x}, {"y", y}};
  payload["rejected"] = std::move(rejected);
  return payload;
}

void install_file_drop(WebKitWebView* view, FileDropHandler handler) {
  GtkWidget* widget = GTK_WIDGET(view);
  gtk_drag_dest_add_uri_targets(widget);
  auto* state = new DropState{std::move(handler)};
  // The widget owns the state and frees it, so the handlers' pointer lives as long as the view.
  // Install once per view: setting this key again would free the state that earlier handlers still
  // use.
  g_object_set_data_full(G_OBJECT(widget), "framewell-file-drop", state,
                         [](gpointer data) { delete static_cast<DropState*>(data); });

  g_signal_connect(widget, "drag-motion",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, gint, gint, guint time, gpointer data) -> gboolean {
                     auto* s = static_cast<DropState*>(data);
                     // Recomputed on every motion, so a flag left from an earlier drag does not
                     // carry over.
                     s->ours = is_outside_file_drag(context);
                     if (!s->ours) return FALSE;
                     gdk_drag_status(context, GDK_ACTION_COPY, time);
                     g_signal_stop_emission_by_name(w, "drag-motion");
                     return TRUE;
                   }),
                   state);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, guint, gpointer data) {
                     // The flag is kept here, as a leave can also precede the drop.
                     if (static_cast<DropState*>(data)->ours) g_signal_stop_emission_by_name(w, "drag-leave");
                   }),
                   state);
  g_signal_connect(widget, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, gint, gint, guint time, gpointer data) -> gboolean {
                     auto* s = static_cast<DropState*>(data);
                     if (!is_outside_file_drag(context)) return FALSE;
                     s->ours = true;
                     // The data arrives later through drag-data-received, so `ours` must be set
                     // before this request.
                     gtk_drag_get_data(w, context, uri_list_atom(), time);
                     g_signal_stop_emission_by_name(w, "drag-drop");
                     return TRUE;
                   }),
                   state);
  g_signal_connect(widget, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
                                  guint, guint time, gpointer data) {
                     auto* s = static_cast<DropState*>(data);
                     // Data that was not requested for our drag passes on to WebKit.
                     if (!s->ours || gtk_selection_data_get_target(selection) != uri_list_atom()) return;
                     s->ours = false;
                     g_signal_stop_emission_by_name(w, "drag-data-received");
                     gint length = 0;
                     const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
                     const auto paths = bytes != nullptr && length > 0
                                            ? local_paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), size_t(length)))
                                            : std::vector<std::string>{};
                     // The FALSE tells the source not to delete its files. Success depends on
                     // having local paths, so dropping only a folder still succeeds and reaches
                     // the handler, listed under "rejected".
                     gtk_drag_finish(context, !paths.empty(), FALSE, time);
                     if (!paths.empty()) s->handler(file_drop_payload(paths, x, y));
                   }),
                   state);
}

}  // namespace webview
