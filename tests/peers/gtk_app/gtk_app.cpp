// A small GTK 3 form for the screen tools' tests: buttons, a check box,
// entries (one a password entry, one labelled 验证码), a combo box, a list, a
// scrolled text view (its scroll position printed), a slider and a "立即支付" button. It prints "ready" once
// its window is shown and one line for every change; a line "change" on
// standard input renames the save button and adds an undo button, "notes"
// makes the notes long enough to scroll, "quit" ends
// it (the end of its input does not).
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

// Kept global because on_stdin() changes these widgets later; main() fills them in before the main
// loop can deliver a command.
GtkWidget* g_box = nullptr;
GtkWidget* g_save = nullptr;
GtkTextBuffer* g_notes = nullptr;

void say(const std::string& line) {
  // Flushed line by line, because stdout into a pipe is block-buffered and a waiting reader would
  // see nothing.
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Sets the name that accessibility clients read, for widgets that carry no label of their own.
void name_it(GtkWidget* w, const char* name) { atk_object_set_name(gtk_widget_get_accessible(w), name); }

// The label is read at the time of the click, so after "change" the save button reports "clicked
// 另存为".
void on_clicked(GtkButton* b, gpointer) { say(std::string("clicked ") + gtk_button_get_label(b)); }
void on_toggled(GtkToggleButton* b, gpointer) {
  say(std::string("toggled ") + (gtk_toggle_button_get_active(b) ? "on" : "off"));
}
// Runs on every edit and prints the whole text, not the difference. For a masked entry this is the
// real text, as masking affects only the display.
void on_entry(GtkEditable* e, gpointer name) {
  say(std::string("text ") + static_cast<const char*>(name) + " " + gtk_entry_get_text(GTK_ENTRY(e)));
}
void on_combo(GtkComboBox* c, gpointer) {
  // Returns a new string, to be freed here, or null when no entry is active; null prints as an
  // empty choice.
  gchar* t = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(c));
  say(std::string("combo ") + (t ? t : ""));
  g_free(t);
}
void on_scale(GtkRange* r, gpointer) { say("scale " + std::to_string(int(gtk_range_get_value(r)))); }
// The position is fractional and int() cuts it: 12.9 prints "scroll 12", so neighbouring positions
// can print the same line twice.
void on_scrolled(GtkAdjustment* a, gpointer) { say("scroll " + std::to_string(int(gtk_adjustment_get_value(a)))); }
void on_row(GtkListBox*, GtkListBoxRow* row, gpointer) {
  // GTK passes a null row when the selection is cleared, which prints "row -1".
  say("row " + std::to_string(row ? gtk_list_box_row_get_index(row) : -1));
}

// Handles one line per call. Returning FALSE removes the watch but leaves the main loop running,
// so the window outlives its input.
gboolean on_stdin(GIOChannel* ch, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize len = 0;
  if (g_io_channel_read_line(ch, &line, &len, nullptr, nullptr) != G_IO_STATUS_NORMAL)
    return FALSE;  // no more commands
  // The line still has its line feed, which g_strstrip() removes in place, so "change\n" compares
  // equal to "change". The copy is made before the buffer is freed.
  std::string cmd = line ? g_strstrip(line) : "";
  g_free(line);
  if (cmd == "change") {
    gtk_button_set_label(GTK_BUTTON(g_save), "另存为");
    GtkWidget* undo = gtk_button_new_with_label("撤销");
    g_signal_connect(undo, "clicked", G_CALLBACK(on_clicked), nullptr);
    gtk_box_pack_start(GTK_BOX(g_box), undo, FALSE, FALSE, 0);
    // The window's gtk_widget_show_all() ran earlier and does not cover widgets added since;
    // without this the button stays hidden.
    gtk_widget_show(undo);
    say("changed");
  } else if (cmd == "notes") {
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(g_notes, &end);
    // Adds 38 lines, 3 to 40, after the two from the start. Each begins with the line feed because
    // the existing text ends without one, and the insert moves `end` behind the new text, ready
    // for the next. A second "notes" appends the same 38 again.
    for (int i = 3; i <= 40; ++i) gtk_text_buffer_insert(g_notes, &end, ("\n备注 " + std::to_string(i)).c_str(), -1);
    say("notes");
  } else if (cmd == "quit") {
    gtk_main_quit();
  }
  return TRUE;
}

gboolean announce(gpointer) {
  say("ready");
  // Removes the timer, so "ready" is printed once.
  return G_SOURCE_REMOVE;
}

// `label` serves as visible text, accessible name and handler argument. The signal keeps the bare
// pointer, so it must outlive the entry; the callers pass string literals.
GtkWidget* labelled_entry(GtkWidget* box, const char* label, const char* text, bool secret) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(label), FALSE, FALSE, 0);
  GtkWidget* entry = gtk_entry_new();
  // Filled before the handler is connected, so the starting text prints no "text" line.
  gtk_entry_set_text(GTK_ENTRY(entry), text);
  if (secret) gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  name_it(entry, label);
  g_signal_connect(entry, "changed", G_CALLBACK(on_entry), const_cast<char*>(label));
  gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "Tovix 测试表单");
  gtk_window_set_default_size(GTK_WINDOW(win), 480, 560);
  // Closing the window ends the main loop, just as "quit" does.
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  g_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_add(GTK_CONTAINER(win), g_box);

  g_save = gtk_button_new_with_label("保存");
  g_signal_connect(g_save, "clicked", G_CALLBACK(on_clicked), nullptr);
  gtk_box_pack_start(GTK_BOX(g_box), g_save, FALSE, FALSE, 0);

  GtkWidget* check = gtk_check_button_new_with_label("记住我");
  // Initial states here, and for the combo box and slider below, are set before connecting their
  // handlers, so they are not reported as changes.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  g_signal_connect(check, "toggled", G_CALLBACK(on_toggled), nullptr);
  gtk_box_pack_start(GTK_BOX(g_box), check, FALSE, FALSE, 0);

  labelled_entry(g_box, "用户名", "alice", false);
  labelled_entry(g_box, "登录密码", "hunter2", true);
  labelled_entry(g_box, "验证码", "", false);

  GtkWidget* combo = gtk_combo_box_text_new();
  for (const char* c : {"红色", "绿色", "蓝色"}) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), c);
  // Indexes start at 0, so 1 selects 绿色.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
  name_it(combo, "颜色");
  g_signal_connect(combo, "changed", G_CALLBACK(on_combo), nullptr);
  gtk_box_pack_start(GTK_BOX(g_box), combo, FALSE, FALSE, 0);

  GtkWidget* list = gtk_list_box_new();
  name_it(list, "水果");
  // Position -1 appends, and the list box wraps each label in a row of its own; on_row() thus
  // reports 苹果 as 0 and 樱桃 as 2.
  for (const char* row : {"苹果", "香蕉", "樱桃"}) gtk_list_box_insert(GTK_LIST_BOX(list), gtk_label_new(row), -1);
  g_signal_connect(list, "row-selected", G_CALLBACK(on_row), nullptr);
  gtk_box_pack_start(GTK_BOX(g_box), list, FALSE, FALSE, 0);

  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  // Asks for a height of 80 pixels and leaves the width to the layout, so the long notes overflow
  // and can scroll.
  gtk_widget_set_size_request(scroll, -1, 80);
  GtkWidget* view = gtk_text_view_new();
  g_notes = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(g_notes, "第一行备注\n第二行备注", -1);
  name_it(view, "备注");
  gtk_container_add(GTK_CONTAINER(scroll), view);
  // The scrolled window owns this adjustment and the text view inside it shares it, so scrolling
  // by wheel, bar or keyboard ends up in on_scrolled().
  g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll)), "value-changed",
                   G_CALLBACK(on_scrolled), nullptr);
  gtk_box_pack_start(GTK_BOX(g_box), scroll, FALSE, FALSE, 0);

  GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
  gtk_range_set_value(GTK_RANGE(scale), 30);
  name_it(scale, "音量");
  g_signal_connect(scale, "value-changed", G_CALLBACK(on_scale), nullptr);
  gtk_box_pack_start(GTK_BOX(g_box), scale, FALSE, FALSE, 0);

  GtkWidget* pay = gtk_button_new_with_label("立即支付");
  g_signal_connect(pay, "clicked", G_CALLBACK(on_clicked), nullptr);
  gtk_box_pack_start(GTK_BOX(g_box), pay, FALSE, FALSE, 0);

  GIOChannel* in = g_io_channel_unix_new(0);
  // G_IO_HUP is watched as well, so a closed pipe also reaches on_stdin(), which then drops the
  // watch.
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  gtk_widget_show_all(win);
  // The timer fires only inside gtk_main(), at least 300 ms after the window was asked to show,
  // which leaves the loop time to bring it up before "ready".
  g_timeout_add(300, announce, nullptr);
  gtk_main();
  g_io_channel_unref(in);
  return 0;
}
