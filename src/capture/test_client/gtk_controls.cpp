// fw_gtk_controls: a GTK 3 window of ordinary controls for the Accessibility tests. Its buttons: "Press
// me", "Medium", "Disabled" (insensitive), one whose accessible name is 250 characters, one labelled
// "Tab<TAB>here", "Open dialog" (a modal message dialog), then a label and an entry. Commands on
// stdin, one a line: "dialog" opens the message dialog, "many" a window of 100 buttons, "quit".
// Everything it sees is a JSON line on stdout: {"event":"ready","window":…,"frame":[x,y,w,h],
// "widgets":{label:[x,y,w,h]}} when a window is mapped (root points), {"event":"clicked","label":…},
// {"event":"focus","widget":"entry"}, {"event":"response","response":…}, {"event":"dialog-closed"}.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Shows GTK windows of controls and tells the process at the other end of its pipes what happens
// to them. Main builds the first window and connects the handlers, then the GTK main loop
// dispatches widget signals, timers and stdin commands alike. Mapping a window starts a timer that
// reports the place of its widgets, and clicks, focus and dialog answers are reported as they
// occur. The shared window pointers keep a second dialog or button window from opening while one
// is recorded.
struct Controls {
  GtkWidget* main = nullptr;
  GtkWidget* dialog = nullptr;
  GtkWidget* many = nullptr;
};
Controls controls;

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void emit(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Stdout is fully buffered when it is a pipe, so without the flush a reader would wait for
  // events already written.
  std::fflush(stdout);
}

// Adds the widget's offset inside its top-level window to that window's origin on the root. With
// an origin of (80, 60) and an offset of (12, 12), the rectangle starts at (92, 72). For the
// top-level itself the offset stays zero.
std::string root_rect(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_get_window(top);
  int ox = 0, oy = 0;
  if (window != nullptr) gdk_window_get_origin(window, &ox, &oy);
  int wx = 0, wy = 0;
  if (widget != top) gtk_widget_translate_coordinates(widget, top, 0, 0, &wx, &wy);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  return "[" + std::to_string(ox + wx) + "," + std::to_string(oy + wy) + "," + std::to_string(a.width) + "," +
         std::to_string(a.height) + "]";
}

// The accessible name of a widget, else its button label.
std::string name_of(GtkWidget* widget) {
  const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
  if (name != nullptr && *name != '\0') return name;
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr)
    return gtk_button_get_label(GTK_BUTTON(widget));
  // Last resort: GTK returns the type name when no widget name was set, so there is a string in
  // every case.
  return gtk_widget_get_name(widget);
}

void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  if (GTK_IS_BUTTON(widget) || GTK_IS_LABEL(widget) || GTK_IS_ENTRY(widget)) {
    // A button made with a label holds a GtkLabel child. Listing it too would repeat the button's
    // text as a second key in the JSON object.
    if (!(GTK_IS_LABEL(widget) && GTK_IS_BUTTON(gtk_widget_get_parent(widget)))) out.push_back(widget);
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr; c = c->next) collect(GTK_WIDGET(c->data), out);
    // Frees only the list. The widgets still belong to their container.
    g_list_free(children);
  }
}

gboolean report_ready(gpointer data) {
  GtkWidget* window = GTK_WIDGET(data);
  std::vector<GtkWidget*> widgets;
  collect(window, widgets);
  std::string line = "{\"event\":\"ready\",\"window\":" + quoted(gtk_window_get_title(GTK_WINDOW(window))) +
                     ",\"frame\":" + root_rect(window) + ",\"widgets\":{";
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (i > 0) line += ',';
    line += quoted(name_of(widgets[i])) + ":" + root_rect(widgets[i]);
  }
  emit(line + "}}");
  // Makes the timer fire once. Each later map event starts a new one, so a window shown again is
  // reported again.
  return G_SOURCE_REMOVE;
}

// Once the window manager has placed the window and GTK has laid it out.
gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer) {
  g_timeout_add(200, report_ready, window);
  return FALSE;
}

void on_clicked(GtkButton* button, gpointer) {
  emit("{\"event\":\"clicked\",\"label\":" + quoted(name_of(GTK_WIDGET(button))) + "}");
}

gboolean on_entry_focus(GtkWidget*, GdkEvent*, gpointer) {
  emit("{\"event\":\"focus\",\"widget\":\"entry\"}");
  // FALSE lets the entry's own focus handling run as well.
  return FALSE;
}

// GTK's predefined answers are negative: OK is -5, Cancel -6 and closing the window -4. The
// pointer is cleared before "dialog-closed" goes out, so a reader may ask for the next dialog as
// soon as it sees that line.
void on_response(GtkDialog* dialog, int response, gpointer) {
  emit("{\"event\":\"response\",\"response\":" + std::to_string(response) + "}");
  gtk_widget_destroy(GTK_WIDGET(dialog));
  controls.dialog = nullptr;
  emit("{\"event\":\"dialog-closed\"}");
}

// Reached from the "Open dialog" button and from stdin; a request while a dialog is open does
// nothing. It returns without waiting for an answer, so the main loop goes on reading commands.
void open_dialog() {
  if (controls.dialog != nullptr) return;
  controls.dialog = gtk_message_dialog_new(GTK_WINDOW(controls.main), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                           GTK_BUTTONS_OK_CANCEL, "Delete the file?");
  gtk_window_set_title(GTK_WINDOW(controls.dialog), "Question");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(controls.dialog), "This cannot be undone.");
  g_signal_connect(controls.dialog, "response", G_CALLBACK(on_response), nullptr);
  g_signal_connect(controls.dialog, "map-event", G_CALLBACK(on_mapped), nullptr);
  gtk_widget_show_all(controls.dialog);
}

GtkWidget* add_button(GtkWidget* box, const char* label) {
  GtkWidget* button = gtk_button_new_with_label(label);
  g_signal_connect(button, "clicked", G_CALLBACK(on_clicked), nullptr);
  gtk_container_add(GTK_CONTAINER(box), button);
  return button;
}

void open_many() {
  if (controls.many != nullptr) return;
  controls.many = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(controls.many), "Many buttons");
  gtk_window_move(GTK_WINDOW(controls.many), 700, 60);
  // Rows of boxes, so that the accessible children come in the buttons' order.
  GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  for (int row = 0; row < 10; ++row) {
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    // Numbers run from 1 along each row: row 3, column 4 is "Button 35". GTK copies the label, so
    // the temporary string may go.
    for (int column = 0; column < 10; ++column)
      add_button(line, ("Button " + std::to_string(row * 10 + column + 1)).c_str());
    gtk_container_add(GTK_CONTAINER(rows), line);
  }
  gtk_container_add(GTK_CONTAINER(controls.many), rows);
  g_signal_connect(controls.many, "map-event", G_CALLBACK(on_mapped), nullptr);
  gtk_widget_show_all(controls.many);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  // Closing the pipe ends the program, so it does not outlive the process that drives it.
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_free(line);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  // g_strstrip trims in place and returns the same pointer, so the line can be freed once copied.
  // A null line becomes an empty command, which, like an unknown one, is ignored.
  const std::string command = line != nullptr ? g_strstrip(line) : "";
  g_free(line);
  if (command == "dialog") open_dialog();
  if (command == "many") open_many();
  if (command == "quit") gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  controls.main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(controls.main), "Controls");
  gtk_window_move(GTK_WINDOW(controls.main), 80, 60);
  // A default height of 0 leaves the window as tall as its contents need.
  gtk_window_set_default_size(GTK_WINDOW(controls.main), 420, 0);
  g_signal_connect(controls.main, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  add_button(box, "Press me");
  add_button(box, "Medium");
  gtk_widget_set_sensitive(add_button(box, "Disabled"), FALSE);
  GtkWidget* long_name = add_button(box, "Long");
  // Only the accessible name changes; the button still shows "Long". name_of prefers the
  // accessible name, so reports use the 250 characters.
  atk_object_set_name(gtk_widget_get_accessible(long_name), std::string(250, 'L').c_str());
  add_button(box, "Tab\there");
  GtkWidget* opener = add_button(box, "Open dialog");
  // Added after the handler from add_button, and handlers run in the order connected, so the
  // "clicked" line precedes the dialog.
  g_signal_connect_swapped(opener, "clicked", G_CALLBACK(open_dialog), nullptr);
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("Status label"));
  GtkWidget* entry = gtk_entry_new();
  atk_object_set_name(gtk_widget_get_accessible(entry), "Name field");
  g_signal_connect(entry, "focus-in-event", G_CALLBACK(on_entry_focus), nullptr);
  gtk_container_add(GTK_CONTAINER(box), entry);
  gtk_container_add(GTK_CONTAINER(controls.main), box);
  // Connected before the window is shown, or its first map event could be missed.
  g_signal_connect(controls.main, "map-event", G_CALLBACK(on_mapped), nullptr);
  gtk_widget_show_all(controls.main);

  GIOChannel* input = g_io_channel_unix_new(0);
  // G_IO_HUP wakes the handler when the writer closes its end with no data left to read.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  gtk_main();
  // Drops only main's own reference; the watch holds a separate one.
  g_io_channel_unref(input);
  return 0;
}
