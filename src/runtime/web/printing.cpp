#include "runtime/web/printing.hpp"

#include <glib/gstdio.h>
#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/gobject.hpp"

namespace talvero::runtime {

namespace {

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
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, toplevel_of(print->view.get()));
  // The file goes to the printer as it is: copies and the order of pages are the printer's.
  gtk_print_unix_dialog_set_manual_capabilities(GTK_PRINT_UNIX_DIALOG(dialog), GtkPrintCapabilities{});
  gtk_print_unix_dialog_set_embed_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), FALSE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  util::connect<void(GtkDialog*, gint)>(dialog, "response", [dialog, print](gint response) {
    if (response == GTK_RESPONSE_OK) {
      send_job(print, GTK_PRINT_UNIX_DIALOG(dialog));
    } else {
      delete print;
    }
    gtk_widget_destroy(dialog);
  });
  gtk_widget_show(dialog);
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
          delete print;
          return;
        }
        ask_and_print(print);
      },
      print);
}

}  // namespace

void print_view(WebKitWebView* view) {
  if (WebKitWebResource* pdf = shown_pdf(view)) {
    print_pdf(view, pdf);
    return;
  }
  auto operation = util::GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
  webkit_print_operation_run_dialog(operation.get(), toplevel_of(view));
}

void install_printing(WebKitWebView* view) {
  util::connect<gboolean(WebKitWebView*, WebKitPrintOperation*)>(view, "print",
                                                                 [view](WebKitPrintOperation*) -> gboolean {
                                                                   WebKitWebResource* pdf = shown_pdf(view);
                                                                   if (!pdf)
                                                                     return FALSE;  // the engine's own dialog
                                                                   print_pdf(view, pdf);
                                                                   return TRUE;
                                                                 });
}

}  // namespace talvero::runtime
