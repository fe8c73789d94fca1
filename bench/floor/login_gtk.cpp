// The least a GTK 3 program does to show what the client shows at start:
// a 640 x 540 main window, then a dialog "ログイン" with a label, two
// entries and two buttons. bench/toolkit_floor.py times it against the
// client to show how much of the client's start is the toolkit's own.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(main_window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(main_window), 640, 540);
  g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show(main_window);

  GtkWidget* dialog = gtk_dialog_new_with_buttons("ログイン", GTK_WINDOW(main_window), GTK_DIALOG_MODAL, "OK",
                                                  GTK_RESPONSE_OK, "キャンセル", GTK_RESPONSE_CANCEL, nullptr);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("ログインIDとパスワードを入れてください。"));
  gtk_container_add(GTK_CONTAINER(area), gtk_entry_new());
  GtkWidget* password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_container_add(GTK_CONTAINER(area), password);
  gtk_widget_show_all(dialog);
  gtk_main();
  return 0;
}
