#include "runtime/web/find_bar.hpp"

#include <string>

#include "runtime/web/browsing.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

namespace {
constexpr guint32 find_options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

void set_not_found(GtkWidget* entry, bool not_found) {
  GtkStyleContext* style = gtk_widget_get_style_context(entry);
  if (not_found) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}
}  // namespace

FindBar::FindBar(GtkBox* column, WebKitWebView* view)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
  bar_ = gtk_search_bar_new();
  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), _(find_placeholder));
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 32);
  count_ = gtk_label_new(nullptr);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), count_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar_), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_ENTRY(entry_));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
  // Packed from the end after the view, so it sits right above it.
  gtk_box_pack_end(column, bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);

  util::connect<void(GtkSearchEntry*)>(entry_, "search-changed", [this] { search(); });
  // The bar's own close button (and anything else that ends search mode).
  util::connect<void(GObject*, GParamSpec*)>(bar_, "notify::search-mode-enabled", [this](GParamSpec*) {
    if (is_open()) return;
    webkit_find_controller_search_finish(finder_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  });
  util::connect<void(WebKitFindController*, guint)>(finder_, "found-text",
                                                    [this](guint) { set_not_found(entry_, false); });
  util::connect<void(WebKitFindController*)>(finder_, "failed-to-find-text", [this] {
    set_not_found(entry_, true);
    gtk_label_set_text(GTK_LABEL(count_), "");
  });
  util::connect<void(WebKitFindController*, guint)>(finder_, "counted-matches", [this](guint count) {
    if (count == 0) return;
    gtk_label_set_text(GTK_LABEL(count_), match_count_text(count).c_str());
  });
}

bool FindBar::is_open() const { return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_)); }

bool FindBar::has_focus() const { return gtk_widget_has_focus(entry_); }

void FindBar::open() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::close() {
  // The matches go and the page gets the focus when search mode ends (above).
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder_);
    set_not_found(entry_, false);
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  webkit_find_controller_search(finder_, text, find_options, G_MAXUINT);
  webkit_find_controller_count_matches(finder_, text, find_options, G_MAXUINT);
}

void FindBar::next() {
  if (*gtk_entry_get_text(GTK_ENTRY(entry_))) webkit_find_controller_search_next(finder_);
}

void FindBar::previous() {
  if (*gtk_entry_get_text(GTK_ENTRY(entry_))) webkit_find_controller_search_previous(finder_);
}

}  // namespace talvero::runtime
