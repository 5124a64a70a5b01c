#include "runtime/web/find_bar.hpp"

#include <string>

#include "runtime/web/browsing.hpp"
#include "util/gobject.hpp"
#include "util/i18n.hpp"

namespace talvero::runtime {

namespace {
constexpr guint32 find_options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// The engine selects the match it finds and marks all matches alike; while the bar is
// open the selection (the current match) stands out in a strong colour of its own, also
// when the page has not the focus, where the engine would draw it pale.
constexpr const char* current_match_style =
    "::selection { background-color: #f57900 !important; color: #000000 !important; }";

// The world of the one script the bar runs in a page: it drops the page's selection
// before a new search, so that the engine starts at the top and the first match is 1.
constexpr const char* find_world = "talvero-find";
constexpr const char* start_at_top = "getSelection().removeAllRanges();";

void set_not_found(GtkWidget* entry, bool not_found) {
  GtkStyleContext* style = gtk_widget_get_style_context(entry);
  if (not_found) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

// Gives the search bar's own close button (a GtkButton inside it) a name that a screen
// reader can say.
void name_close_button(GtkWidget* widget, const char* name) {
  if (GTK_IS_BUTTON(widget)) {
    atk_object_set_name(gtk_widget_get_accessible(widget), name);
    gtk_widget_set_tooltip_text(widget, name);
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next) name_close_button(GTK_WIDGET(c->data), name);
  g_list_free(children);
}
}  // namespace

std::string match_place_text(unsigned current, unsigned total) {
  return util::fill_in(g_dngettext(util::text_domain, "%1$s of %2$s", "%1$s of %2$s", total),
                       {std::to_string(current), std::to_string(total)});
}

unsigned step_match(unsigned current, unsigned total, bool forward) {
  if (total == 0) return 0;
  if (current == 0 || current > total) return forward ? 1 : total;
  if (forward) return current == total ? 1 : current + 1;
  return current == 1 ? total : current - 1;
}

FindBar::FindBar(GtkBox* column, WebKitWebView* view)
    : view_(view),
      finder_(webkit_web_view_get_find_controller(view)),
      content_(webkit_web_view_get_user_content_manager(view)),
      current_style_(webkit_user_style_sheet_new(current_match_style, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr)) {
  g_object_ref(content_);
  bar_ = gtk_search_bar_new();
  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), _(find_placeholder));
  atk_object_set_name(gtk_widget_get_accessible(entry_), _(find_placeholder));
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 32);
  count_ = gtk_label_new(nullptr);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), count_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar_), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_ENTRY(entry_));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
  name_close_button(bar_, _("Close the search bar"));
  // Packed from the end after the view, so it sits right above it.
  gtk_box_pack_end(column, bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);

  util::connect<void(GtkSearchEntry*)>(entry_, "search-changed", [this] { search(); });
  // The bar's own close button (and anything else that ends search mode).
  util::connect<void(GObject*, GParamSpec*)>(bar_, "notify::search-mode-enabled", [this](GParamSpec*) {
    mark_current_match(is_open());
    if (is_open()) return;
    webkit_find_controller_search_finish(finder_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  });
  // The count that comes with a found match is not the number of all matches (after a
  // step it is 1): that comes from counting.
  util::connect<void(WebKitFindController*, guint)>(finder_, "found-text", [this](guint) {
    set_not_found(entry_, false);
    if (current_ == 0) current_ = 1;
    show_place();
  });
  util::connect<void(WebKitFindController*)>(finder_, "failed-to-find-text", [this] {
    set_not_found(entry_, true);
    current_ = total_ = 0;
    gtk_label_set_text(GTK_LABEL(count_), "");
  });
  util::connect<void(WebKitFindController*, guint)>(finder_, "counted-matches", [this](guint count) {
    if (count == 0 || count == G_MAXUINT) return;
    total_ = count;
    show_place();
  });
}

FindBar::~FindBar() {
  webkit_user_style_sheet_unref(current_style_);
  g_object_unref(content_);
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
  current_ = total_ = 0;
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder_);
    set_not_found(entry_, false);
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  webkit_web_view_evaluate_javascript(view_, start_at_top, -1, find_world, nullptr, nullptr, nullptr, nullptr);
  webkit_find_controller_search(finder_, text, find_options, G_MAXUINT);
  webkit_find_controller_count_matches(finder_, text, find_options, G_MAXUINT);
}

void FindBar::step(bool forward) {
  if (!*gtk_entry_get_text(GTK_ENTRY(entry_))) return;
  // Before the first match is in, the engine's own step makes it the first.
  if (total_ > 0) current_ = step_match(current_, total_, forward);
  if (forward) {
    webkit_find_controller_search_next(finder_);
  } else {
    webkit_find_controller_search_previous(finder_);
  }
}

void FindBar::next() { step(true); }

void FindBar::previous() { step(false); }

void FindBar::show_place() {
  if (total_ == 0 || current_ == 0) return;
  gtk_label_set_text(GTK_LABEL(count_), match_place_text(current_, total_).c_str());
}

void FindBar::mark_current_match(bool on) {
  if (on == style_added_) return;
  style_added_ = on;
  if (on) {
    webkit_user_content_manager_add_style_sheet(content_, current_style_);
  } else {
    webkit_user_content_manager_remove_style_sheet(content_, current_style_);
  }
}

}  // namespace talvero::runtime
