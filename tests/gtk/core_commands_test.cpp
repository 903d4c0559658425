// The framework's window, webview and menu groups called from a real page through the real
// core on the GTK backend: what the page is answered, and that a page-built menu pops up in
// its window without a GTK warning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "fw/app.h"
#include "fw/gtk/gtk_backend.h"
#include "fw/support/json.h"
#include "test_display.h"

namespace fw::gtk::testing {
namespace {

constexpr std::string_view SCHEME = "fwtest";

// The page calls each granted command in turn and gathers the answers in one object. It always
// ends by invoking "report", so the test receives a payload even when a command throws; in that
// case the message is stored under error. The submenu is built from the item's rid and popped up
// by its own rid.
constexpr std::string_view PAGE = R"HTML(<!doctype html><title>Commandes</title><script>
  const invoke = (cmd, args) => window.__FW_BRIDGE__.invoke(cmd, args || {});
  (async () => {
    const out = {};
    try {
      out.title = await invoke('plugin:window|title');
      out.inner = await invoke('plugin:window|inner_size');
      out.scale = await invoke('plugin:window|scale_factor');
      out.size = await invoke('plugin:webview|webview_size');
      out.webviews = await invoke('plugin:webview|get_all_webviews');
      const item = await invoke('plugin:menu|new', {kind: 'MenuItem', options: {id: 'open', text: 'Ouvrir'}});
      const menu = await invoke('plugin:menu|new', {kind: 'Submenu', options: {text: 'Fichier', items: [item.rid]}});
      out.popup = await invoke('plugin:menu|popup', {rid: menu.rid});
    } catch (e) {
      out.error = String(e && e.message || e);
    }
    await invoke('report', out);
  })();
</script>)HTML";

// The access table grants only the seven commands the page calls, each to local pages in windows
// matching "main". "report" is not in the table; the builder's invoke handler answers it.
AppContext context() {
  AppContext ctx;
  ctx.config.product_name = "Kestrion";
  ctx.config.identifier = "example.test.commands";
  AclEntry local;
  local.context.kind = AccessContext::Kind::Local;
  // value() throws if "main" were not accepted as a pattern.
  local.windows.push_back(GlobPattern::parse("main").value());
  for (const char* command : {"plugin:window|title", "plugin:window|inner_size", "plugin:window|scale_factor",
                              "plugin:webview|webview_size", "plugin:webview|get_all_webviews",
                              "plugin:menu|new", "plugin:menu|popup"})
    ctx.access.table.granted[command] = {local};
  return ctx;
}

// The mapped popup menus of the process; `close` takes them down as Escape would.
int mapped_menus(bool close = false) {
  int count = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    // A popped-up GtkMenu sits in a toplevel window of its own whose child is the menu, so each
    // toplevel is checked for being mapped and having a GtkMenu child.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!gtk_widget_get_mapped(GTK_WIDGET(l->data)) || child == nullptr || !GTK_IS_MENU(child)) continue;
    ++count;
    // Deactivating the menu shell unmaps it.
    if (close) gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
  }
  // The returned list is new, but the windows in it are not referenced, so only the list itself is
  // freed.
  g_list_free(toplevels);
  return count;
}

// What this process writes to standard error meanwhile (GTK's warnings go there).
struct StderrCapture {
  // stderr is flushed first so that text already buffered still reaches the real stream.
  // Descriptor 2 is then saved and pointed at a fresh file named after the pid.
  StderrCapture() {
    std::fflush(stderr);
    saved = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // If take was never called, for example because an assertion returned early, the destructor
  // still restores descriptor 2.
  ~StderrCapture() { (void)take(); }
  std::string take() {
    // Once descriptor 2 has been restored, saved is -1, and later calls return the text already
    // read.
    if (saved < 0) return text;
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    saved = -1;
    std::ifstream in(file);
    // The file is read only after the flush and the restore, so it holds everything written while
    // the capture was on.
    text.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(file);
    return text;
  }
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("core-commands-stderr-" + std::to_string(::getpid()));
  int saved = -1;
  std::string text;
};

TEST(CoreCommandsPage, WindowWebviewAndMenuGroupsAnswerARealPageAndItsMenuPopsUp) {
  auto& display = TestDisplay::instance();
  if (!display.available()) GTEST_SKIP() << "no display: " << display.failure();
  // The capture starts before the backend is made, so warnings from building the app and from the
  // popup are included.
  StderrCapture errors;
  std::optional<Json> report;
  int menus_seen = 0;

  Builder builder(make_backend());
  builder
      .register_asynchronous_uri_scheme_protocol(
          std::string(SCHEME),
          [](const UriSchemeContext&, UriSchemeRequest, UriSchemeResponder responder) {
            responder.respond(UriSchemeResponse::from_owned(
                200, {{"Content-Type", "text/html; charset=utf-8"}}, std::string(PAGE)));
          })
      .invoke_handler([&](InvokeCall& call) {
        // Returning false leaves every other command to the core. "report" is answered with null
        // so that the page's last await resolves.
        if (call.command != "report") return false;
        report = call.payload;
        call.responder.resolve(Json(nullptr));
        return true;
      })
      .setup([](App& app) -> Status {
        WindowEntry entry;
        entry.label = "main";
        entry.title = "Commandes du cadre";
        entry.width = 640;
        entry.height = 480;
        auto window = app.handle().create_window(entry);
        if (!window) return std::unexpected(window.error());
        // The view covers the whole 640x480 window from its origin, which is why inner_size and
        // webview_size are both expected to be 640x480.
        auto view = window->add_child(
            WebViewBuilder("main", WebViewUrl{WebViewUrl::Kind::CustomProtocol, "fwtest://localhost/"}),
            LogicalPosition{0, 0}, LogicalSize{640, 480});
        if (!view) return std::unexpected(view.error());
        return {};
      });
  auto built = builder.build(context());
  ASSERT_TRUE(built) << built.error().message;
  App app = std::move(*built);
  // Once the page has reported and its menu is mapped (or the bound passed), the menu is
  // taken down and the run ends.
  struct Watch {
    AppHandle handle;
    std::optional<Json>* report;
    int* menus;
    int ticks = 0;
    bool closing = false;
  } watch{app.handle(), &report, &menus_seen};
  // The watch lives on the test's stack, and the null destroy notify leaves it alone; the source
  // removes itself before it calls exit.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        if (w->closing) {
          // While closing, the menu gets up to 600 more ticks (about 30 s at 50 ms) to unmap
          // before the app exits with 0.
          if (mapped_menus() > 0 && ++w->ticks <= 600) return G_SOURCE_CONTINUE;
          w->handle.exit(0);
          return G_SOURCE_REMOVE;
        }
        const int menus = mapped_menus();
        // The source waits until the report has arrived and a menu is mapped, or until 600 ticks
        // have passed. Either way it records the count it saw, takes the menus down and switches
        // to closing.
        if ((w->report->has_value() && menus > 0) || ++w->ticks > 600) {
          *w->menus = menus;
          (void)mapped_menus(true);
          w->closing = true;
        }
        return G_SOURCE_CONTINUE;
      },
      &watch, nullptr);
  // run returns the code passed to exit(0) by the watch.
  EXPECT_EQ(app.run(), 0);

  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(report->contains("error")) << report->dump();
  EXPECT_EQ((*report)["title"], "Commandes du cadre");
  EXPECT_EQ((*report)["inner"], (Json{{"width", 640}, {"height", 480}}));
  EXPECT_EQ((*report)["scale"], 1);
  EXPECT_EQ((*report)["size"], (Json{{"width", 640}, {"height", 480}}));
  EXPECT_EQ((*report)["webviews"], (Json::array({Json{{"label", "main"}, {"windowLabel", "main"}}})));
  // A successful popup is answered with null.
  EXPECT_EQ((*report)["popup"], Json(nullptr));
  // Exactly one mapped popup was counted when the watch stopped waiting.
  EXPECT_EQ(menus_seen, 1);
  // No GTK warning of this process (the web processes' own lines are theirs).
  const std::string own = "(" + std::string(g_get_prgname() != nullptr ? g_get_prgname() : "") + ":";
  std::istringstream lines(errors.take());
  for (std::string line; std::getline(lines, line);) {
    // GLib's default handler starts each line with "(prgname:pid)". A line fails the test only if
    // it carries this process's prefix and a Gtk- log domain, so lines from the web processes do
    // not count.
    EXPECT_FALSE(line.starts_with(own) && line.find("Gtk-") != std::string::npos) << line;
  }
}

}  // namespace
}  // namespace fw::gtk::testing
