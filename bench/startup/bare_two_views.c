/* The baseline: a bare GTK window with two WebKit web views, a 32 px bar above a main view,
 * showing the shell's own title-bar page and start page from a custom scheme, with nothing of
 * the shell: no framework, no bridge, no handlers, no probe; the same engine settings (sandbox,
 * website data kept on disk). The start page is told to enter
 * the hosted application as soon as it has been parsed, as the shell's probe does when the
 * host answers. What the shell costs beyond this is the shell's own. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static gchar* bar_page;
static gchar* start_page;

static void mark(const char* name);

static void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  (void)user_data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!g_str_has_prefix(path, "/start")) mark("chrome_page_requested");
  const char* page = g_str_has_prefix(path, "/start") ? start_page : bar_page;
  GInputStream* stream = g_memory_input_stream_new_from_data(page, (gssize)strlen(page), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(page), "text/html");
  g_object_unref(stream);
}

/* The same time stamps as the shell's marked build, each name once. The bar's load stands
 * for the title-bar page's ready call: its script has run by then. */
static void mark(const char* name) {
  static GHashTable* written;
  if (!written) written = g_hash_table_new(g_str_hash, g_str_equal);
  if (g_hash_table_contains(written, name)) return;
  g_hash_table_add(written, (gpointer)name);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(stderr, "bench-mark %.6f %s\n", (double)now.tv_sec + (double)now.tv_nsec / 1e9, name);
  fflush(stderr);
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer name) {
  const gboolean bar = g_str_equal(name, "chrome_ready");
  if (event == WEBKIT_LOAD_COMMITTED) mark(bar ? "chrome_committed" : "content_committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (bar) {
    mark(name);
  } else if (g_str_has_prefix(webkit_web_view_get_uri(view), "bare:")) {
    mark(name);
  }
}

static gchar* read_page(const char* path) {
  gchar* text = NULL;
  GError* error = NULL;
  if (!g_file_get_contents(path, &text, NULL, &error)) {
    fprintf(stderr, "bare_two_views: %s\n", error->message);
    exit(1);
  }
  return text;
}

static WebKitUserContentManager* start_page_scripts(const char* target) {
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  gchar* quoted = g_strescape(target, NULL);
  gchar* set_target = g_strdup_printf("window.__KESTRION_TARGET__ = \"%s\";", quoted);
  const char* enter = "window.__kestrionEnter && window.__kestrionEnter();";
  WebKitUserScript* first = webkit_user_script_new(set_target, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  WebKitUserScript* second = webkit_user_script_new(enter, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, NULL, NULL);
  webkit_user_content_manager_add_script(scripts, first);
  webkit_user_content_manager_add_script(scripts, second);
  webkit_user_script_unref(first);
  webkit_user_script_unref(second);
  g_free(set_target);
  g_free(quoted);
  return scripts;
}

int main(int argc, char** argv) {
  mark("entry");
  gtk_init(&argc, &argv);
  mark("backend_made");
  if (argc < 5) {
    fprintf(stderr, "usage: bare_two_views TARGET CERTIFICATE BAR_PAGE START_PAGE\n");
    return 2;
  }
  const char* target = argv[1];
  const char* cert = argv[2];
  bar_page = read_page(argv[3]);
  start_page = read_page(argv[4]);

  /* Kept on disk, as the shell keeps its sessions: an ephemeral store starts about 0.1 s
   * sooner, which is the engine's and no saving the shell could make. */
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), "bare_two_views", "webkit", NULL);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "bare_two_views", "webkit", NULL);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, NULL);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(cert, NULL);
  if (certificate) webkit_web_context_allow_tls_certificate_for_host(context, certificate, "localhost");
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  mark("window_created");

  GtkWidget* bar = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  gtk_widget_set_size_request(bar, 1280, 32);
  gtk_fixed_put(GTK_FIXED(fixed), bar, 0, 0);
  mark("chrome_view_added");
  GtkWidget* main_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                 "user-content-manager", start_page_scripts(target), NULL));
  gtk_widget_set_size_request(main_view, 1280, 768);
  gtk_fixed_put(GTK_FIXED(fixed), main_view, 0, 32);
  mark("content_view_added");

  g_signal_connect(bar, "load-changed", G_CALLBACK(on_load), (gpointer) "chrome_ready");
  g_signal_connect(main_view, "load-changed", G_CALLBACK(on_load), (gpointer) "start_page_loaded");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(bar), "bare://localhost/bar");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(main_view), "bare://localhost/start");

  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
