/* The baseline: a bare GTK window with two WebKit web views (a 32 px bar on a custom
 * scheme above a main view), with nothing of the shell. The main view loads a local page
 * that moves on to the hosted application, as the shell's start page does. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <time.h>

static const char BAR[] = "<!doctype html><html><body style='margin:0;background:#020308'></body></html>";
static const char START[] =
    "<!doctype html><html><body style='margin:0;background:#020308'>"
    "<script>location.replace(location.hash.slice(1));</script></body></html>";

static void serve(WebKitURISchemeRequest *request, gpointer user_data) {
  (void)user_data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  const char *page = g_str_has_prefix(path, "/start") ? START : BAR;
  GInputStream *stream = g_memory_input_stream_new_from_data(page, (gssize)strlen(page), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(page), "text/html");
  g_object_unref(stream);
}

/* The same time stamps as the shell's marked build: the bar's load stands for the title-bar
 * page's ready call, which the bare bar has no script to make. */
static void mark_once(gboolean *done, const char *name) {
  if (*done) return;
  *done = TRUE;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(stderr, "bench-mark %.6f %s\n", (double)now.tv_sec + (double)now.tv_nsec / 1e9, name);
  fflush(stderr);
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer name) {
  static gboolean bar_done, start_done;
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (g_str_equal(name, "chrome_ready")) {
    mark_once(&bar_done, name);
  } else if (g_str_has_prefix(webkit_web_view_get_uri(view), "bare:")) {
    mark_once(&start_done, name);
  }
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  const char *target = argc > 1 ? argv[1] : "about:blank";
  const char *cert = argc > 2 ? argv[2] : NULL;

  WebKitWebsiteDataManager *data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  if (cert) {
    GTlsCertificate *certificate = g_tls_certificate_new_from_file(cert, NULL);
    if (certificate) webkit_web_context_allow_tls_certificate_for_host(context, certificate, "localhost");
  }
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget *fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);

  GtkWidget *bar = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  gtk_widget_set_size_request(bar, 1280, 32);
  gtk_fixed_put(GTK_FIXED(fixed), bar, 0, 0);
  GtkWidget *main_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  gtk_widget_set_size_request(main_view, 1280, 768);
  gtk_fixed_put(GTK_FIXED(fixed), main_view, 0, 32);

  g_signal_connect(bar, "load-changed", G_CALLBACK(on_load), (gpointer) "chrome_ready");
  g_signal_connect(main_view, "load-changed", G_CALLBACK(on_load), (gpointer) "start_page_loaded");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(bar), "bare://localhost/bar");
  char *start = g_strdup_printf("bare://localhost/start#%s", target);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(main_view), start);
  g_free(start);

  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
