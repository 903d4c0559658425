// Windows: events, close requests, the window buttons, the menu, posting, the snapshot.
#include <atomic>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "backend_fixture.h"
#include "window_buttons.h"

namespace fw::gtk::testing {
namespace {

using WindowTest = BackendTest;

// A click as the pointer makes it, delivered to `widget` at (x, y) in its coordinates.
void click(GtkWidget* widget, double x, double y) {
  // The pointer of the default seat is attached to each event so that handlers asking for the
  // event's device get a real one.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  // A press followed by a release, both at the same point, make up one click.
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // The window is referenced because `gdk_event_free` drops the event's reference to it.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.x = x;
    event->button.y = y;
    event->button.button = GDK_BUTTON_PRIMARY;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, pointer);
    // The event goes straight to the widget, without passing through the display server or a
    // window manager.
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
}

// Separators come out as "-" and items without a label as "", so whole menus can be compared as
// one vector of strings.
std::vector<std::string> labels_of(GtkWidget* menu) {
  std::vector<std::string> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l != nullptr; l = l->next) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(l->data)) {
      out.emplace_back("-");
      continue;
    }
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
    out.emplace_back(label != nullptr ? label : "");
  }
  // Only the list returned by `gtk_container_get_children` is freed; the children still belong to
  // the menu.
  g_list_free(children);
  return out;
}

// Returns the submenu attached to the item at `index` among the menu's children.
GtkWidget* submenu_at(GtkWidget* menu, std::size_t index) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkWidget* sub =
      gtk_menu_item_get_submenu(GTK_MENU_ITEM(g_list_nth_data(children, static_cast<guint>(index))));
  g_list_free(children);
  return sub;
}

// Three close paths are exercised in turn: the framework's `request_close`, a GTK close as a
// window manager would send it, and a click on the close circle. The hook prevents the first two;
// the third is let through, and the resulting Destroyed event ends the loop.
TEST_F(WindowTest, CloseRequestsPassTheHooksAndMayBePrevented) {
  std::unique_ptr<NativeWindow> window;
  int close_requests = 0, destroyed = 0;
  bool prevent = true;
  bool alive_after_prevented = false;
  NativeWindowHooks hooks;
  hooks.event = [&](const WindowEvent& e) {
    if (const auto* c = std::get_if<window_event::CloseRequested>(&e)) {
      ++close_requests;
      if (prevent) c->request->prevent_close();
    }
    if (std::holds_alternative<window_event::Destroyed>(e)) {
      ++destroyed;
      backend->quit(0);
    }
  };
  int code = run([&] {
    // `create_window` returns a result that is dereferenced directly, so the test relies on window
    // creation succeeding.
    window = std::move(*backend->create_window(entry(), Image{}, hooks));
    WindowState& s = state_of(*window);
    ASSERT_TRUE(window->request_close().has_value());  // the framework's own request
    gtk_window_close(s.window);                        // the window manager's
    // Once both prevented requests have been counted, the window should still be visible.
    poll([&] { return close_requests == 2; },
         [&] {
           alive_after_prevented = window->is_visible().value_or(false);
           // `prevent` is cleared before the click so the third request goes through. The click
           // lands on the centre of the close circle: 13 + 12 / 2 = 19 across and 32 / 2 = 16
           // down, which is the point the geometry test expects to hit Close.
           prevent = false;
           // The close circle of the window buttons.
           click(s.buttons, window_buttons::FIRST_X + window_buttons::DIAMETER / 2.0,
                 window_buttons::BAR_HEIGHT / 2.0);
         });
  });
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(alive_after_prevented);
  // Three requests in total, one from each path, and exactly one destruction.
  EXPECT_EQ(close_requests, 3);
  EXPECT_EQ(destroyed, 1);
  // Once destroyed, the window's methods are expected to return errors instead of values.
  EXPECT_FALSE(window->is_visible().has_value()) << "a destroyed window answers with errors";
  EXPECT_FALSE(window->start_dragging().has_value());
}

// The first Resized event comes from asking for 1000 × 700. Inside that event the hook asks for
// 200 × 100, which the window is expected to clamp to its 400 × 300 minimum. The second Resized
// event ends the loop.
TEST_F(WindowTest, ResizesReportThePhysicalInnerSizeWithinTheMinimum) {
  std::unique_ptr<NativeWindow> window;
  std::vector<PhysicalSize> resized;
  std::vector<PhysicalSize> asked;
  NativeWindowHooks hooks;
  hooks.event = [&](const WindowEvent& e) {
    if (const auto* r = std::get_if<window_event::Resized>(&e)) {
      resized.push_back(r->size);
      // `inner_size` is read inside the handler to check that it already returns the size being
      // reported.
      asked.push_back(window->inner_size().value_or(PhysicalSize{}));
      // This only runs on the first event, so the second resize does not start another one.
      if (resized.size() == 1) (void)window->set_size({200, 100});  // below the minimum 400 × 300
      if (resized.size() == 2) backend->quit(0);
    }
  };
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, hooks));
    // Let the first layout settle before asking for a new size.
    poll([&] { return state_of(*window).allocated; }, [&] { (void)window->set_size({1000, 700}); });
  });
  ASSERT_EQ(code, 0);
  // The order matters: the explicit size first, then the clamped minimum.
  EXPECT_EQ(resized, (std::vector<PhysicalSize>{{1000, 700}, {400, 300}}));
  EXPECT_EQ(asked, resized) << "the size asked during the event is the new one";
}

// A magenta page is placed in the top 32 px and a green page below it. A snapshot of the whole
// window then checks that the pages fill it edge to edge and that the window buttons are drawn
// over the bar page.
TEST_F(WindowTest, WindowButtonsAndMenuTakeNoRoomFromTheContent) {
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> bar, content;
  GdkPixbuf* shot = nullptr;
  serve_pages({{"/bar", "<!doctype html><body style='margin:0;background:#ff00ff'>"},
               {"/main", "<!doctype html><body style='margin:0;background:#00ff00'>"}});
  auto path = TestDisplay::instance().home() / "shot.png";
  // Reads the pixel at offset y × rowstride + x × channels and returns its first three bytes as
  // RGB, whether or not the image has alpha. For example, an 800 px wide RGBA image has a
  // rowstride of 3200, so (400, 2) starts at byte 6400 + 1600 = 8000.
  auto pixel = [&](int x, int y) {
    const guchar* p = gdk_pixbuf_read_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  int loaded = 0;
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    auto on_load = [&](const PageLoadEvent& e) {
      // Only Finished events count, and only the second one starts polling, once both pages have
      // loaded.
      if (e.kind != PageLoadKind::Finished || ++loaded != 2) return;
      // Drawing follows loading: wait until both pages show.
      poll(
          [&] {
            // Each attempt saves a fresh snapshot and reloads it, releasing the previous pixbuf
            // first, so `shot` always holds the latest image.
            if (!save_window_png(*window, path).has_value()) return false;
            if (shot != nullptr) g_object_unref(shot);
            shot = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
            return shot != nullptr && pixel(400, 2) == std::array<int, 3>{255, 0, 255} &&
                   pixel(400, 300) == std::array<int, 3>{0, 255, 0};
          },
          [&] { backend->quit(0); }, 300, 100);
    };
    auto b = spec("chrome", "app://localhost/bar");
    b.hooks.page_load = on_load;
    auto m = spec("main", "app://localhost/main");
    m.hooks.page_load = on_load;
    // The bar covers y 0–32 and the content y 32–600, together the full 800 × 600 window.
    bar = std::move(*window->add_child(std::move(b), {{0, 0}, {800, 32}}));
    content = std::move(*window->add_child(std::move(m), {{0, 32}, {800, 568}}));
  });
  ASSERT_EQ(code, 0);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(shot), 800);
  EXPECT_EQ(gdk_pixbuf_get_height(shot), 600);
  EXPECT_EQ(pixel(400, 2), (std::array<int, 3>{255, 0, 255})) << "the bar page reaches the top edge";
  EXPECT_EQ(pixel(400, 300), (std::array<int, 3>{0, 255, 0}));
  // These are the centres of the three circles (13 + 6 + 20k for k = 0, 1, 2). The checks on the
  // channels only require a red, yellow and green hue, not exact colours.
  auto red = pixel(19, 16), yellow = pixel(39, 16), green = pixel(59, 16);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 130);
  EXPECT_GT(yellow[0], 200);
  EXPECT_GT(yellow[1], 150);
  EXPECT_LT(green[0], 100);
  EXPECT_GT(green[1], 150);
  // x = 29 falls in the gap between the close and minimise circles, where the bar page is expected
  // to show through.
  EXPECT_EQ(pixel(29, 16), (std::array<int, 3>{255, 0, 255})) << "the page shows between the circles";
  g_object_unref(shot);
}

TEST_F(WindowTest, MenuAcceleratorsAndPopupFollowTheMenu) {
  std::unique_ptr<NativeWindow> window;
  std::vector<std::string> activated;
  int close_requests = 0;
  std::vector<std::string> top, first, view;
  Menu menu;
  using P = PredefinedItem;
  // The expected labels show that Services, Hide Others and Show All add no entry to the first
  // submenu, and that the separators around Services then appear as one.
  menu.submenus = {
      Submenu{"Kestrion",
              {P::About, P::Separator, P::Services, P::Separator, P::Hide, P::HideOthers, P::ShowAll,
               P::Separator, P::Quit}},
      Submenu{"Édition", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::SelectAll}},
      Submenu{
          "Affichage",
          {MenuItem{"nav.reload", "Recharger", "CmdOrCtrl+R", true}, P::Separator,
           MenuItem{"view.zoom_in", "Agrandir", "CmdOrCtrl+Plus", true},
           MenuItem{"view.zoom_out", "Réduire", "CmdOrCtrl+-", true},
           MenuItem{"view.zoom_reset", "Taille réelle", "CmdOrCtrl+0", true}, P::Separator, P::Fullscreen}},
      Submenu{"Naviguer",
              {MenuItem{"nav.back", "Précédent", "CmdOrCtrl+[", true},
               MenuItem{"nav.forward", "Suivant", "CmdOrCtrl+]", true}}},
      Submenu{"Fenêtre", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}},
  };
  NativeWindowHooks hooks;
  hooks.event = [&](const WindowEvent& e) {
    if (const auto* c = std::get_if<window_event::CloseRequested>(&e)) {
      ++close_requests;
      c->request->prevent_close();
    }
  };
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, hooks));
    // The callback receives the id of each custom item that is activated; predefined items are not
    // expected to report here.
    ASSERT_TRUE(backend->set_menu(menu, [&](const std::string& id) { activated.push_back(id); }).has_value());
    GObject* w = G_OBJECT(state_of(*window).window);
    auto press = [&](guint key, int mods) {
      // `gtk_accel_groups_activate` fires the accelerators attached to the window directly,
      // without building a key event.
      gtk_accel_groups_activate(w, key, static_cast<GdkModifierType>(mods));
    };
    press(GDK_KEY_bracketleft, GDK_CONTROL_MASK);
    press(GDK_KEY_bracketright, GDK_CONTROL_MASK);
    press(GDK_KEY_r, GDK_CONTROL_MASK);
    press(GDK_KEY_equal, GDK_CONTROL_MASK);
    // Both Ctrl+= and Ctrl++ are expected to activate "CmdOrCtrl+Plus", which is why zoom_in
    // appears twice in the expected list.
    press(GDK_KEY_plus, GDK_CONTROL_MASK);
    press(GDK_KEY_minus, GDK_CONTROL_MASK);
    press(GDK_KEY_0, GDK_CONTROL_MASK);
    press(GDK_KEY_c, GDK_CONTROL_MASK);  // the web view's own key: no menu action
    // The hook prevents this close request, so the window stays open and the remaining presses
    // still reach it.
    press(GDK_KEY_w, GDK_CONTROL_MASK);  // Close Window: a close request
    // The popup menu is read here, before Quit ends the loop.
    GtkWidget* popup = state_of(*window).menu.popup;
    top = labels_of(popup);
    first = labels_of(submenu_at(popup, 0));
    view = labels_of(submenu_at(popup, 2));
    // This is the last press, because it ends `run`; the expectations below count no close request
    // from it.
    press(GDK_KEY_q, GDK_CONTROL_MASK);  // Quit: ends the loop, no close request
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(activated, (std::vector<std::string>{"nav.back", "nav.forward", "nav.reload", "view.zoom_in",
                                                 "view.zoom_in", "view.zoom_out", "view.zoom_reset"}));
  EXPECT_EQ(close_requests, 1);
  EXPECT_EQ(top, (std::vector<std::string>{"Kestrion", "Édition", "Affichage", "Naviguer", "Fenêtre"}));
  // The predefined items take the app name, here taken from the first submenu's title.
  EXPECT_EQ(first, (std::vector<std::string>{"About Kestrion", "-", "Hide Kestrion", "-", "Quit Kestrion"}));
  EXPECT_EQ(view, (std::vector<std::string>{"Recharger", "-", "Agrandir", "Réduire", "Taille réelle", "-",
                                            "Toggle Full Screen"}));
}

// Four threads each post 200 numbered tasks while the loop runs. The test checks that the tasks
// run on the UI thread and that each thread's tasks keep their order. It also checks that posting
// fails once `quit` has been called and that tasks still queued at that point are dropped.
TEST_F(WindowTest, PostedTasksRunInOrderUntilQuit) {
  constexpr int THREADS = 4, EACH = 200;
  std::vector<std::vector<int>> seen(THREADS);
  std::atomic<int> done_threads{0};
  bool posted_before_run_ran = false, off_thread = true;
  Status after_quit_in_loop;
  bool late_task_ran = false;
  std::vector<std::thread> posters;

  // A task posted before `run` is expected to be kept and executed once the loop starts.
  ASSERT_TRUE(backend->post([&] { posted_before_run_ran = true; }).has_value());
  int code = run([&] {
    for (int t = 0; t < THREADS; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < EACH; ++i) {
          (void)backend->post([&, t, i] {
            // `off_thread` stays true only if every task finds `on_ui_thread()` true, despite its
            // name.
            off_thread = off_thread && backend->on_ui_thread();
            seen[t].push_back(i);
          });
        }
        // Only the last thread to finish posts the closing task, after every thread's 200 posts
        // have returned.
        if (++done_threads == THREADS) {
          (void)backend->post([&] {
            (void)backend->post([&] { late_task_ran = true; });
            backend->quit(7);
            // Posting from inside the loop after `quit` is expected to fail.
            after_quit_in_loop = backend->post([] {});
          });
        }
      });
    }
  });
  // The threads are joined after `run` returns; their posts finished before the closing task was
  // posted.
  for (auto& p : posters) p.join();
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(posted_before_run_ran);
  EXPECT_TRUE(off_thread) << "tasks run on the UI thread";
  for (int t = 0; t < THREADS; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(EACH));
    // Within one thread the tasks must run in the order they were posted, 0 to 199.
    for (int i = 0; i < EACH; ++i) ASSERT_EQ(seen[t][i], i);
  }
  EXPECT_FALSE(after_quit_in_loop.has_value());
  EXPECT_FALSE(late_task_ran) << "queued tasks are dropped when the loop ends";
  // After the loop ends, posting is expected to fail, and the test's own thread counts as the UI
  // thread.
  EXPECT_FALSE(backend->post([] {}).has_value());
  EXPECT_TRUE(backend->on_ui_thread());
}

// Builds a key press that the caller must free with `gdk_event_free`; the window is referenced for
// the same reason as in `click`.
GdkEvent* key_event(GtkWidget* widget, guint keyval, GdkModifierType state) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  return event;
}

TEST_F(WindowTest, OpensCentredWithItsSizeAndFollowsFocusAndTheme) {
  std::unique_ptr<NativeWindow> window;
  std::vector<bool> focus;
  std::vector<Theme> themes;
  // Each result starts as an error, so a value never filled in makes the has_value checks fail.
  Result<PhysicalPosition> position = error_message("not asked");
  Result<bool> focused = error_message("not asked");
  NativeWindowHooks hooks;
  hooks.event = [&](const WindowEvent& e) {
    if (const auto* f = std::get_if<window_event::Focused>(&e)) focus.push_back(f->focused);
    if (const auto* t = std::get_if<window_event::ThemeChanged>(&e)) themes.push_back(t->theme);
  };
  GtkSettings* settings = nullptr;
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, hooks));
    settings = gtk_settings_get_default();
    poll([&] { return gtk_widget_get_mapped(GTK_WIDGET(state_of(*window).window)) != 0; },
         [&] {
           position = window->outer_position();
           (void)window->set_focus();
           // The theme is only toggled after the first Focused event has arrived.
           poll([&] { return !focus.empty(); },
                [&] {
                  focused = window->is_focused();
                  // Switching the dark preference on and then off is expected to produce a Dark
                  // event followed by a Light event.
                  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
                  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
                  backend->quit(0);
                });
         });
  });
  ASSERT_EQ(code, 0);
  // The test display is 1600 × 1000 and has no window manager to move the window.
  ASSERT_TRUE(position.has_value());
  // A centred 800 × 600 window on the 1600 × 1000 display: (1600 − 800) / 2 = 400 and (1000 − 600)
  // / 2 = 200.
  EXPECT_EQ(*position, (PhysicalPosition{400, 200}));
  ASSERT_FALSE(focus.empty());
  EXPECT_TRUE(focus.back());
  EXPECT_TRUE(focused.value_or(false));
  EXPECT_EQ(themes, (std::vector<Theme>{Theme::Dark, Theme::Light}));
}

// The functions a window manager offers on a native frame, as the window asks for them
// (the Motif hints: flags, functions, ...); nullopt when the window sets none.
std::optional<long> motif_functions(GtkWidget* widget) {
  // Reads at most five longs of the property, which covers the flags and functions fields that
  // come first.
  GdkAtom atom = gdk_atom_intern_static_string("_MOTIF_WM_HINTS");
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  // `gdk_property_get` returns FALSE when the window has no such property, which here means no
  // hints are set.
  if (!gdk_property_get(gtk_widget_get_window(widget), atom, atom, 0, 5, FALSE, &type, &format, &length,
                        &data))
    return std::nullopt;
  std::optional<long> functions;
  constexpr long HAS_FUNCTIONS = 1;
  const auto* fields = reinterpret_cast<const long*>(data);
  // With format 32, GDK returns each item as a C long and `length` in bytes, so two items need 2 ×
  // sizeof(long) bytes. Bit 1 of the flags says the functions field is in use.
  if (format == 32 && length >= static_cast<gint>(2 * sizeof(long)) && (fields[0] & HAS_FUNCTIONS) != 0)
    functions = fields[1];
  g_free(data);
  return functions;
}

TEST_F(WindowTest, ANativeFrameOffersOnlyTheFunctionsTheWindowAllows) {
  // These are the Motif function bits for move, minimise, maximise and close.
  constexpr long MOVE = 4, MINIMIZE = 8, MAXIMIZE = 16, CLOSE = 32;
  std::unique_ptr<NativeWindow> plain, details;
  std::optional<long> plain_functions, details_functions;
  int code = run([&] {
    WindowEntry a = entry();
    a.label = "plain";
    a.title_bar_style = TitleBarStyle::Visible;
    // `b` copies `a`, so the two windows differ only in label and in the two flags cleared below.
    WindowEntry b = a;
    b.label = "details";
    b.minimizable = false;
    b.maximizable = false;
    plain = std::move(*backend->create_window(a, Image{}, {}));
    details = std::move(*backend->create_window(b, Image{}, {}));
    plain_functions = motif_functions(GTK_WIDGET(state_of(*plain).window));
    details_functions = motif_functions(GTK_WIDGET(state_of(*details).window));
    backend->quit(0);
  });
  ASSERT_EQ(code, 0);
  // A window with every function allowed is expected to set no functions hint at all.
  EXPECT_FALSE(plain_functions.has_value());  // everything, as the window manager likes
  ASSERT_TRUE(details_functions.has_value());
  EXPECT_EQ(*details_functions & (MINIMIZE | MAXIMIZE), 0);
  // Move and close stay allowed on the window that cannot be minimised or maximised.
  EXPECT_EQ(*details_functions & (MOVE | CLOSE), MOVE | CLOSE);
}

TEST_F(WindowTest, F10OpensTheMenuAndZoomKeysZoomTheViewWhenEnabled) {
  serve_pages({{"/main", "<!doctype html><title>main</title>"}});
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> zooming, fixed;
  bool popup_shown = false;
  std::vector<double> zoom_levels;
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    Menu menu;
    menu.submenus = {Submenu{"Kestrion", {PredefinedItem::Quit}}};
    ASSERT_TRUE(backend->set_menu(menu, [](const std::string&) {}).has_value());
    auto z = spec("main", "app://localhost/main");
    z.config.zoom_hotkeys_enabled = true;
    // Two views side by side, each 400 px wide; only the left one has zoom keys enabled.
    zooming = std::move(*window->add_child(std::move(z), {{0, 32}, {400, 568}}));
    fixed = std::move(*window->add_child(spec("other", "app://localhost/main"), {{400, 32}, {400, 568}}));
    // The view added last is the one waited for before keys are sent.
    poll([&] { return gtk_widget_get_mapped(GTK_WIDGET(view_of(*fixed))) != 0; },
         [&] {
           WindowState& s = state_of(*window);
           GdkEvent* f10 = key_event(GTK_WIDGET(s.window), GDK_KEY_F10, static_cast<GdkModifierType>(0));
           gtk_widget_event(GTK_WIDGET(s.window), f10);
           gdk_event_free(f10);
           popup_shown = gtk_widget_get_visible(s.menu.popup) != 0;
           // The popup is closed again so it does not grab input while the zoom keys are sent.
           gtk_menu_popdown(GTK_MENU(s.menu.popup));
           for (auto* view : {view_of(*zooming), view_of(*fixed)}) {
             // Two zoom-ins and one zoom-out, then the level is read; Ctrl+0 follows, and the
             // level is read again.
             for (guint key : {GDK_KEY_plus, GDK_KEY_plus, GDK_KEY_minus}) {
               GdkEvent* e = key_event(GTK_WIDGET(view), key, GDK_CONTROL_MASK);
               gtk_widget_event(GTK_WIDGET(view), e);
               gdk_event_free(e);
             }
             zoom_levels.push_back(webkit_web_view_get_zoom_level(view));
             GdkEvent* reset = key_event(GTK_WIDGET(view), GDK_KEY_0, GDK_CONTROL_MASK);
             gtk_widget_event(GTK_WIDGET(view), reset);
             gdk_event_free(reset);
             zoom_levels.push_back(webkit_web_view_get_zoom_level(view));
           }
           backend->quit(0);
         });
  });
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(popup_shown);
  ASSERT_EQ(zoom_levels.size(), 4u);
  EXPECT_DOUBLE_EQ(zoom_levels[0], 1.1);  // 1.0 -> 1.1 -> 1.25 -> 1.1
  EXPECT_DOUBLE_EQ(zoom_levels[1], 1.0);
  // The view without zoom keys stays at 1.0 after the same keys.
  EXPECT_DOUBLE_EQ(zoom_levels[2], 1.0) << "zoom keys are off unless enabled";
  EXPECT_DOUBLE_EQ(zoom_levels[3], 1.0);
}

// GDK reads the scale once per process: under ctest every test has a process of its own.
TEST_F(WindowTest, ScaleTwoDoublesThePhysicalSizes) {
  // The test only runs when GDK has not opened a display yet in this process, because the scale is
  // fixed once GDK starts.
  if (gdk_display_get_default() != nullptr) GTEST_SKIP() << "GTK is already set up in this process";
  ::setenv("GDK_SCALE", "2", 1);
  std::unique_ptr<NativeWindow> window;
  Result<double> scale = error_message("not asked");
  Result<PhysicalSize> inner = error_message("not asked");
  std::vector<PhysicalSize> resized;
  NativeWindowHooks hooks;
  hooks.event = [&](const WindowEvent& e) {
    if (const auto* r = std::get_if<window_event::Resized>(&e)) {
      resized.push_back(r->size);
      backend->quit(0);
    }
  };
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, hooks));
    scale = window->scale_factor();
    inner = window->inner_size();
    // 1400 × 1000 is given in physical pixels and is reported back unchanged.
    poll([&] { return state_of(*window).allocated; }, [&] { (void)window->set_size({1400, 1000}); });
  });
  ::unsetenv("GDK_SCALE");
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(scale.has_value() && inner.has_value());
  EXPECT_EQ(*scale, 2.0);
  // The default 800 × 600 window doubled by the scale of 2.
  EXPECT_EQ(*inner, (PhysicalSize{1600, 1200}));
  EXPECT_EQ(resized, (std::vector<PhysicalSize>{{1400, 1000}}));
}

TEST_F(WindowTest, StartDraggingNeedsAPressThatIsStillHeld) {
  std::unique_ptr<NativeWindow> window;
  Status without_press, released;
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    poll([&] { return gtk_widget_get_mapped(GTK_WIDGET(state_of(*window).window)) != 0; },
         [&] {
           // No press has been recorded yet, so this call is expected to fail.
           without_press = window->start_dragging();
           // A press of button 1 at (100, 100) is written directly into the window's state.
           state_of(*window).last_press = PointerPress{1, 100, 100, GDK_CURRENT_TIME};
           released = window->start_dragging();  // no button is down on the test display
           backend->quit(0);
         });
  });
  ASSERT_EQ(code, 0);
  EXPECT_FALSE(without_press.has_value());
  EXPECT_TRUE(released.has_value());
}

}  // namespace
}  // namespace fw::gtk::testing
