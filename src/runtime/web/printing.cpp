#include "runtime/web/printing.hpp"

#include <glib/gstdio.h>
#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "util/gobject.hpp"

namespace talvero::runtime {

namespace {

constexpr const char* state_key = "talvero-printing";

// How long after the user's click or key press a page's print may still arrive; each
// gesture allows one print. Longer than the few seconds a browser allows: the engine
// holds a page's print() back until the page's requests in flight are done, so on a page
// that keeps a request open (a long poll) the print reaches the program late.
constexpr gint64 gesture_time_us = 30 * G_USEC_PER_SEC;

// One view's printing: the user's last gesture in it, and the one print dialog that may
// be open (or being prepared) at a time. Kept in the view's data.
struct Printing {
  gint64 gesture_at = 0;                        // monotonic µs; 0: none, or spent on a print
  GtkWidget* dialog = nullptr;                  // the open print dialog
  bool busy = false;                            // a print is being prepared or its dialog is open
  util::GObjectPtr<GtkPrintSettings> settings;  // the user's last choice, offered next time
  std::function<void()> quit;                   // Ctrl+Q in the print dialog
};

Printing& printing_of(WebKitWebView* view) {
  if (auto* state = static_cast<Printing*>(g_object_get_data(G_OBJECT(view), state_key))) return *state;
  auto* state = new Printing;
  g_object_set_data_full(G_OBJECT(view), state_key, state,
                         [](gpointer p) { delete static_cast<Printing*>(p); });
  return *state;
}

// A message in the page's console (in a world of its own, out of the page's reach).
void tell_page(WebKitWebView* view, const char* text) {
  const std::string script = std::string("console.warn(") + text + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      "talvero-print", nullptr, nullptr, nullptr, nullptr);
}

// The print dialog: modal over the page's window, gone with it; Ctrl+Q in it quits
// as in the window. `done` runs once, when it closes, with the user's response.
GtkWidget* open_dialog(WebKitWebView* view, GtkWidget* dialog, std::function<void(gint)> done) {
  Printing& printing = printing_of(view);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  printing.dialog = dialog;
  util::connect<gboolean(GtkWidget*, GdkEventKey*)>(
      dialog, "key-press-event", [view, dialog](GdkEventKey* event) -> gboolean {
        if (gdk_keyval_to_lower(event->keyval) != GDK_KEY_q || !(event->state & GDK_CONTROL_MASK))
          return FALSE;
        auto quit = printing_of(view).quit;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        if (quit) quit();
        return TRUE;
      });
  util::connect<void(GtkDialog*, gint)>(dialog, "response",
                                        [view, dialog, done = std::move(done)](gint response) {
                                          Printing& printing = printing_of(view);
                                          if (printing.dialog == dialog) {
                                            printing.dialog = nullptr;
                                            printing.busy = false;
                                          }
                                          done(response);
                                          gtk_widget_destroy(dialog);
                                        });
  gtk_widget_show(dialog);
  return dialog;
}

GtkWindow* toplevel_of(WebKitWebView* view) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// The main resource when the view shows a PDF by itself; null otherwise.
WebKitWebResource* shown_pdf(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
  return type && g_ascii_strcasecmp(type, "application/pdf") == 0 ? resource : nullptr;
}

// A copy of the PDF's bytes in a private file, removed once the job is done.
struct PdfPrint {
  std::string path;
  std::string title;
  util::GObjectPtr<WebKitWebView> view;
  util::GObjectPtr<GtkPrintJob> job;
  ~PdfPrint() {
    if (!path.empty()) g_unlink(path.c_str());
  }
};

void send_job(PdfPrint* print, GtkPrintUnixDialog* dialog) {
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
  if (!printer) {
    delete print;
    return;
  }
  auto settings = util::GObjectPtr<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(dialog));
  GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(dialog);
  print->job =
      util::GObjectPtr<GtkPrintJob>::adopt(gtk_print_job_new(print->title.c_str(), printer, settings.get(), setup));
  if (!gtk_print_job_set_source_file(print->job.get(), print->path.c_str(), nullptr)) {
    delete print;
    return;
  }
  // The job keeps a reference of its own while it sends; the file goes once it was read.
  gtk_print_job_send(
      print->job.get(),
      [](GtkPrintJob*, gpointer data, const GError*) { delete static_cast<PdfPrint*>(data); }, print,
      nullptr);
}

void ask_and_print(PdfPrint* print) {
  WebKitWebView* view = print->view.get();
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, toplevel_of(view));
  // The file goes to the printer as it is: copies and the order of pages are the printer's.
  gtk_print_unix_dialog_set_manual_capabilities(GTK_PRINT_UNIX_DIALOG(dialog), GtkPrintCapabilities{});
  gtk_print_unix_dialog_set_embed_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), FALSE);
  open_dialog(view, dialog, [dialog, print](gint response) {
    if (response == GTK_RESPONSE_OK) {
      send_job(print, GTK_PRINT_UNIX_DIALOG(dialog));
    } else {
      delete print;
    }
  });
}

void print_pdf(WebKitWebView* view, WebKitWebResource* resource) {
  auto* print = new PdfPrint;
  print->view = util::GObjectPtr<WebKitWebView>::ref(view);
  const char* title = webkit_web_view_get_title(view);
  print->title = title && *title ? title : "PDF";
  webkit_web_resource_get_data(
      resource, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* print = static_cast<PdfPrint*>(data);
        gsize size = 0;
        util::GCharPtr bytes(reinterpret_cast<char*>(
            webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &size, nullptr)));
        char* path = nullptr;
        const int fd = bytes ? g_file_open_tmp("talvero-print-XXXXXX.pdf", &path, nullptr) : -1;
        if (fd < 0) {
          printing_of(print->view.get()).busy = false;
          delete print;
          return;
        }
        print->path = util::GCharPtr(path).get();
        bool written = true;
        for (gsize done = 0; written && done < size;) {
          const ssize_t n = write(fd, bytes.get() + done, size - done);
          written = n > 0 || (n < 0 && errno == EINTR);
          if (n > 0) done += static_cast<gsize>(n);
        }
        written = close(fd) == 0 && written;
        if (!written) {
          printing_of(print->view.get()).busy = false;
          delete print;
          return;
        }
        ask_and_print(print);
      },
      print);
}

// The page as the engine prints it, after the user's choices in a dialog of the
// program's own: the engine's dialog would run a loop of its own, in which a quit waits
// for the dialog to close.
void print_page(WebKitWebView* view, util::GObjectPtr<WebKitPrintOperation> operation) {
  Printing& printing = printing_of(view);
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, toplevel_of(view));
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_manual_capabilities(
      unix_dialog,
      GtkPrintCapabilities(GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                           GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                           GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                           GTK_PRINT_CAPABILITY_SCALE));
  gtk_print_unix_dialog_set_embed_page_setup(unix_dialog, TRUE);
  if (printing.settings) gtk_print_unix_dialog_set_settings(unix_dialog, printing.settings.get());
  if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation.get()))
    gtk_print_unix_dialog_set_page_setup(unix_dialog, setup);
  open_dialog(view, dialog, [view, unix_dialog, operation = std::move(operation)](gint response) {
    if (response != GTK_RESPONSE_OK) return;
    auto settings =
        util::GObjectPtr<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(unix_dialog));
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog))
      gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
    webkit_print_operation_set_print_settings(operation.get(), settings.get());
    webkit_print_operation_set_page_setup(operation.get(), gtk_print_unix_dialog_get_page_setup(unix_dialog));
    printing_of(view).settings = std::move(settings);
    webkit_print_operation_print(operation.get());
  });
}

// Opens the print dialog for what `view` shows (the `operation` the engine gave, or a
// new one); with a dialog already open, that one comes to the front instead.
void print_shown(WebKitWebView* view, util::GObjectPtr<WebKitPrintOperation> operation) {
  Printing& printing = printing_of(view);
  if (printing.busy) {
    if (printing.dialog) gtk_window_present(GTK_WINDOW(printing.dialog));
    return;
  }
  printing.busy = true;
  if (WebKitWebResource* pdf = shown_pdf(view)) return print_pdf(view, pdf);
  if (!operation) operation = util::GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
  print_page(view, std::move(operation));
}

}  // namespace

void print_view(WebKitWebView* view) { print_shown(view, {}); }

void install_printing(WebKitWebView* view, std::function<void()> quit) {
  printing_of(view).quit = std::move(quit);
  // The user's gestures in the view, which a page's print() needs. The page sees none of
  // this: a script cannot make one.
  util::connect<gboolean(GtkWidget*, GdkEventButton*)>(
      view, "button-press-event", [view](GdkEventButton* event) -> gboolean {
        if (event->type == GDK_BUTTON_PRESS) printing_of(view).gesture_at = g_get_monotonic_time();
        return FALSE;
      });
  util::connect<gboolean(GtkWidget*, GdkEventKey*)>(view, "key-press-event",
                                                    [view](GdkEventKey* event) -> gboolean {
                                                      if (!event->is_modifier)
                                                        printing_of(view).gesture_at = g_get_monotonic_time();
                                                      return FALSE;
                                                    });
  // A page's print(): the engine's own dialog never runs.
  util::connect<gboolean(WebKitWebView*, WebKitPrintOperation*)>(
      view, "print", [view](WebKitPrintOperation* operation) -> gboolean {
        Printing& printing = printing_of(view);
        if (printing.busy) {
          tell_page(view, "'print() was ignored: a print dialog is already open.'");
          return TRUE;
        }
        const gint64 gesture = std::exchange(printing.gesture_at, 0);
        if (gesture == 0 || g_get_monotonic_time() - gesture > gesture_time_us) {
          tell_page(view, "'print() was ignored: no click or key press of the user asked for it.'");
          return TRUE;
        }
        print_shown(view, util::GObjectPtr<WebKitPrintOperation>::ref(operation));
        return TRUE;
      });
}

}  // namespace talvero::runtime
