/*
 * Answers a web view's "authenticate" signal with a modal login dialog of its own. The handler
 * builds the dialog and returns at once; the request stays open until the user responds, the
 * engine cancels it or the dialog is destroyed. Those three paths share one Login, owned by the
 * dialog, whose settled flag lets just the first of them decide the outcome. Text that comes from
 * the server is cleaned and shortened before it is shown.
 */
#include "runtime/web/login_dialog.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "util/gobject.hpp"
#include "util/i18n.hpp"

namespace talvero::runtime {

namespace {

// Counted in bytes of UTF-8, not in characters; the ellipsis of a cut realm comes on top.
constexpr std::size_t realm_limit = 200;

bool is_hidden_control(gunichar c) {
  // C0 and C1 controls, the bidirectional embeddings, overrides and isolates, and the
  // line and paragraph separators.
  return c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x200e || c == 0x200f || c == 0x061c || c == 0x2028 || c == 0x2029;
}

// One open dialog: it answers its request once, or drops it when the engine cancels it.
struct Login {
  // Holds its own reference, because the request is answered long after the signal handler has
  // returned.
  util::GObjectPtr<WebKitAuthenticationRequest> request;
  GtkWidget* dialog = nullptr;
  GtkWidget* user = nullptr;
  GtkWidget* password = nullptr;
  // Zero until connected. The handler captures a bare pointer to this struct, so it must be
  // disconnected before the struct goes.
  gulong cancelled_handler = 0;
  bool settled = false;

  Login() = default;
  Login(const Login&) = delete;
  Login& operator=(const Login&) = delete;
  // A dialog that goes unanswered (its window went) cancels its request: none hangs.
  ~Login() {
    // Disconnecting comes first, so a "cancelled" signal raised by the cancel below cannot reach a
    // half-destroyed Login.
    if (cancelled_handler) g_signal_handler_disconnect(request.get(), cancelled_handler);
    if (!settled) webkit_authentication_request_cancel(request.get());
  }

  void answer(bool log_in) {
    if (settled) return;
    // Set before the request is touched: a "cancelled" signal that arrives during the calls below
    // then finds the login settled and leaves the dialog alone.
    settled = true;
    if (log_in) {
      WebKitCredential* credential =
          webkit_credential_new(gtk_entry_get_text(GTK_ENTRY(user)), gtk_entry_get_text(GTK_ENTRY(password)),
                                WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
      webkit_authentication_request_authenticate(request.get(), credential);
      webkit_credential_free(credential);
    } else {
      webkit_authentication_request_cancel(request.get());
    }
    // The entry's buffer clears its memory when it lets the text go.
    gtk_entry_set_text(GTK_ENTRY(password), "");
  }
};

// Certificate and trust questions have no username or password to fill in; every other scheme,
// unknown ones included, gets the dialog.
bool asks_for_password(WebKitAuthenticationScheme scheme) {
  switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED:
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED:
    case WEBKIT_AUTHENTICATION_SCHEME_SERVER_TRUST_EVALUATION_REQUESTED:
      return false;
    default:
      return true;
  }
}

// Adds one labelled row to the grid and returns its entry, which the grid then owns.
GtkWidget* field(GtkGrid* grid, int row, const char* label_text, bool secret) {
  GtkWidget* label = gtk_label_new_with_mnemonic(label_text);
  gtk_widget_set_halign(label, GTK_ALIGN_END);
  GtkWidget* entry = gtk_entry_new();
  // Enter in either field triggers the dialog's default response, which show_login sets to OK.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_widget_set_hexpand(entry, TRUE);
  if (secret) {
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
  }
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
  // The label's text comes without the mnemonic mark, so "_Username" gives the accessible name
  // "Username".
  util::GCharPtr name(g_strdup(gtk_label_get_text(GTK_LABEL(label))));
  atk_object_set_name(gtk_widget_get_accessible(entry), name.get());
  gtk_grid_attach(grid, label, 0, row, 1, 1);
  gtk_grid_attach(grid, entry, 1, row, 1, 1);
  return entry;
}

GtkWidget* wrapped_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());  // plain text: no markup is read
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // Breaks inside a word when it must, so a long host name without spaces still wraps.
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

void show_login(WebKitWebView* view, WebKitAuthenticationRequest* request) {
  auto login = std::make_unique<Login>();
  login->request = util::GObjectPtr<WebKitAuthenticationRequest>::ref(request);
  const bool proxy = webkit_authentication_request_is_for_proxy(request);
  const char* host = webkit_authentication_request_get_host(request);
  const char* realm = webkit_authentication_request_get_realm(request);

  // For a view outside any window the topmost widget is not a GtkWindow, and the dialog then opens
  // without a parent.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      proxy ? _("Proxy Authentication Required") : _("Authentication Required"),
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), _("_Cancel"),
      GTK_RESPONSE_CANCEL, _("_Log In"), GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  login->dialog = dialog;

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(box),
                     wrapped_label(login_prompt(shown_server(host ? host : "",
                                                             webkit_authentication_request_get_port(request)),
                                                proxy)),
                     FALSE, FALSE, 0);
  if (realm && *realm) {
    // Translators: the server's own words (its realm) in quotation marks.
    gtk_box_pack_start(GTK_BOX(box), wrapped_label(util::fill_in(_("“%s”"), {shown_realm(realm)})), FALSE, FALSE,
                       0);
  }
  if (webkit_authentication_request_is_retry(request)) {
    gtk_box_pack_start(GTK_BOX(box), wrapped_label(_("The username or password was not accepted. Try again.")),
                       FALSE, FALSE, 0);
  }
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  login->user = field(GTK_GRID(grid), 0, _("_Username"), false);
  login->password = field(GTK_GRID(grid), 1, _("_Password"), true);
  // The proposed credential is a copy to be freed here. Just its username is filled in; the
  // password is left for the user to type.
  if (WebKitCredential* proposed = webkit_authentication_request_get_proposed_credential(request)) {
    if (const char* name = webkit_credential_get_username(proposed)) gtk_entry_set_text(GTK_ENTRY(login->user), name);
    webkit_credential_free(proposed);
  }
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box);
  gtk_widget_show_all(box);
  // With the username already filled in, typing can start at the password.
  if (*gtk_entry_get_text(GTK_ENTRY(login->user))) gtk_widget_grab_focus(login->password);

  // The handlers need a plain pointer, taken now because release() below empties the unique_ptr.
  Login* state = login.get();
  // The dialog owns its state.
  g_object_set_data_full(G_OBJECT(dialog), "talvero-login", login.release(),
                         [](gpointer data) { delete static_cast<Login*>(data); });
  // Any response but OK cancels, including the one GTK sends when the dialog is closed or Escape
  // is pressed. Destroying the dialog comes last, since it can free the state.
  util::connect<void(GtkDialog*, gint)>(dialog, "response", [state](gint response) {
    state->answer(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(state->dialog);
  });
  // The engine gave up on the request (the page went, the load stopped): the dialog goes.
  state->cancelled_handler = util::connect<void(WebKitAuthenticationRequest*)>(request, "cancelled", [state] {
    if (state->settled) return;
    // The engine has already ended this request, so the flag keeps the destructor from cancelling
    // it again.
    state->settled = true;
    gtk_widget_destroy(state->dialog);
  });
  // Shows the dialog without a nested main loop, so this function returns while the request is
  // still open.
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

std::string shown_realm(std::string_view realm) {
  // Invalid bytes are replaced first, because the g_utf8 functions in the loop require valid
  // UTF-8. The copy is also null-terminated, which a string_view need not be.
  util::GCharPtr valid(g_utf8_make_valid(realm.data(), static_cast<gssize>(realm.size())));
  std::string out;
  bool cut = false;
  for (const char* p = valid.get(); *p; p = g_utf8_next_char(p)) {
    const char* next = g_utf8_next_char(p);
    const gunichar c = g_utf8_get_char(p);
    // Measured before appending, so a character is never split: with 199 bytes held, a two-byte
    // character would make 201 and ends the text. A hidden control counts at its full length
    // although it adds one space.
    if (out.size() + static_cast<std::size_t>(next - p) > realm_limit) {
      cut = true;
      break;
    }
    if (is_hidden_control(c)) {
      out += ' ';
    } else {
      out.append(p, next);
    }
  }
  if (cut) out += "…";
  return out;
}

// Port 0 and the usual web ports 80 and 443 are left out, whatever the scheme; port 8080 gives the
// host followed by ":8080".
std::string shown_server(std::string_view host, unsigned port) {
  std::string out(host);
  if (port != 0 && port != 80 && port != 443) out += ":" + std::to_string(port);
  return out;
}

std::string login_prompt(std::string_view server, bool proxy) {
  return util::fill_in(proxy ? _("The proxy %s asks for a username and password.")
                             : _("The site %s asks for a username and password."),
                       {server});
}

void ask_for_logins(WebKitWebView* view) {
  util::connect<gboolean(WebKitWebView*, WebKitAuthenticationRequest*)>(
      view, "authenticate", [view](WebKitAuthenticationRequest* request) -> gboolean {
        // FALSE leaves the request to the engine's own handling; TRUE below claims it, and from
        // then on the Login must settle it.
        if (!asks_for_password(webkit_authentication_request_get_scheme(request))) return FALSE;
        show_login(view, request);
        return TRUE;
      });
}

}  // namespace talvero::runtime
