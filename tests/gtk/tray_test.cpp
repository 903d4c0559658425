// A tray of the GTK backend as a desktop panel sees it: a StatusNotifier item on a private
// session bus, registered with a stand-in of the panel's watcher, read and clicked over D-Bus.
#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "backend_fixture.h"

namespace fw::gtk::testing {
namespace {

constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// The panel's side, on a thread of its own with its own connection: the watcher that
// items register with, and sync calls to the item (the item answers on the UI thread).
class Panel {
 public:
  // Pushes its own main context as this thread's default before connecting, so the connection's
  // dispatch and the watcher's handlers run only when wait_for iterates context_. The Panel must
  // therefore be built and destroyed on one thread. Any failure is kept in failure_ and ends
  // construction early; the object stays destructible.
  explicit Panel(const std::string& address) {
    g_main_context_push_thread_default(context_);
    GError* err = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    // With bus_ left null, the destructor skips the close, and no other member may be used.
    if (bus_ == nullptr) {
      failure_ = err->message;
      g_clear_error(&err);
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
    // Static, so the table outlives this constructor for as long as the registration lasts. No
    // set_property handler is given; all three properties are declared read-only.
    static const GDBusInterfaceVTable vtable = {&Panel::on_call, &Panel::on_get_property, nullptr, {}};
    // `this` is the user data both handlers receive, so the Panel must outlive the connection's
    // dispatch. The registration is never undone explicitly.
    g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The object is registered before the name is claimed, so an item that sees the name can
    // register at once. A D-Bus error goes through call, which records it in failure_ and returns
    // null.
    GVariant* owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u));
    if (owned == nullptr) return;
    guint32 reply = 0;
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
    // Any reply but 1 is treated as the name belonging to another connection.
    if (reply != 1) failure_ = "the watcher's name is taken";
  }
  // Runs on the constructing thread: the connection is closed and released first, then the context
  // pushed in the constructor is popped and released.
  ~Panel() {
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  const std::string& failure() const { return failure_; }

  // Serves the watcher until `done` holds, at most about five seconds.
  bool wait_for(const std::function<bool()>& done) {
    // 250 rounds of a 20 ms sleep give the five seconds, plus dispatch time. Each round first
    // drains every ready source of context_ without blocking, so registrations are handled between
    // checks. The final done() after the loop covers work dispatched in the last round.
    for (int i = 0; i < 250; ++i) {
      while (g_main_context_iteration(context_, FALSE)) {
      }
      if (done()) return true;
      g_usleep(20000);
    }
    return done();
  }

  // The items that registered: (sender, object path).
  std::vector<std::pair<std::string, std::string>> items() {
    // Returns a copy, so callers can iterate it without holding the lock while more registrations
    // arrive.
    std::lock_guard lock(mutex_);
    return items_;
  }

  GVariant* call(const std::string& dest, const std::string& path, const char* iface, const char* method,
                 GVariant* args) {
    GError* err = nullptr;
    // Blocks the panel thread for up to 5000 ms; the item answers from the UI thread, which must
    // not be waiting on this thread at the time.
    GVariant* reply = g_dbus_connection_call_sync(bus_, dest.c_str(), path.c_str(), iface, method, args,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    // Only the latest error is kept in failure_; a null reply is the sole signal of failure to
    // callers.
    if (reply == nullptr) {
      failure_ = err->message;
      g_clear_error(&err);
    }
    return reply;
  }

  // The item's StatusNotifier properties, as text (the object path of Menu too).
  std::map<std::string, std::string> properties(const std::pair<std::string, std::string>& item) {
    // The map stays empty when GetAll fails; the release check further on relies on this to see
    // that the item is gone.
    std::map<std::string, std::string> out;
    GVariant* reply = call(item.first, item.second, "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    if (reply == nullptr) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a{sv})", &iter);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // g_variant_iter_loop releases the previous round's key and value itself, so nothing is
    // unreffed inside the loop. Values of any type other than string or object path are dropped.
    while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
          g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        out[key] = g_variant_get_string(value, nullptr);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
  }

 private:
  // Only item registrations are recorded; RegisterStatusNotifierHost and any other call still get
  // an empty reply.
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Panel*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      // An item names its object path, or a bus name with the standard path.
      std::lock_guard lock(self->mutex_);
      // Example: sender ":1.5" passing "/StatusNotifierItem" is stored as (":1.5",
      // "/StatusNotifierItem"). Passing ":1.5" as a bus name stores the same pair.
      if (service[0] == '/') {
        self->items_.emplace_back(sender, service);
      } else {
        self->items_.emplace_back(service, "/StatusNotifierItem");
      }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError**, gpointer) {
    // Every item is told a host is registered and protocol version 0. The remaining property,
    // RegisteredStatusNotifierItems, always reads as an empty array, whatever items_ holds.
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  // Owned by the Panel and released in its destructor after being popped.
  GMainContext* context_ = g_main_context_new();
  GDBusConnection* bus_ = nullptr;
  std::string failure_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> items_;
};

// `^as` reads this as a null-terminated string array with no entries.
const gchar* const NO_PROPERTIES[] = {nullptr};  // GetLayout: all of them

// The id of the menu entry labelled `label` in a dbusmenu layout, or -1.
int entry_labelled(GVariant* layout, const std::string& label) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The layout tuple is (id, properties, children boxed as variants). `@` hands out references,
  // which are released at the end.
  g_variant_get(layout, "(i@a{sv}@av)", &id, &props, &children);
  const gchar* text = nullptr;
  // An entry without a label never matches. `&s` borrows the text from props, so it is only read
  // before props is released.
  const bool match = g_variant_lookup(props, "label", "&s", &text) && label == text;
  int found = match ? id : -1;
  // Depth-first, parent before children; the loop stops at the first match. -1 comes back when
  // nothing in the subtree carries the label.
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = entry_labelled(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return found;
}

class TrayTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (IsSkipped()) return;
    // The private session bus of this test: the trays register on it.
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    ASSERT_NE(daemon, nullptr) << "dbus-daemon is missing (scripts/install-deps.sh installs it)";
    g_free(daemon);
    // Starting the bus clears DISPLAY; the test's own X server stays in use.
    const std::string display = g_getenv("DISPLAY") != nullptr ? g_getenv("DISPLAY") : "";
    // g_test_dbus_up also points DBUS_SESSION_BUS_ADDRESS at the new bus, which TearDown unsets
    // again.
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    g_setenv("DISPLAY", display.c_str(), TRUE);
    ASSERT_NE(g_test_dbus_get_bus_address(bus_), nullptr);
  }
  void TearDown() override {
    // bus_ is null when SetUp returned early, so TearDown then does nothing.
    if (bus_ != nullptr) {
      g_test_dbus_stop(bus_);
      g_object_unref(bus_);
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }

  // Runs `f` on the UI thread and waits for it (bounded).
  bool on_ui(std::function<void()> f) {
    // Shared, so the promise stays alive inside the posted closure even after on_ui has returned
    // on a timeout. The result is false when the post is refused or the closure has not finished
    // within 10 s.
    auto done = std::make_shared<std::promise<void>>();
    auto ran = done->get_future();
    if (!backend->post([f = std::move(f), done] {
          f();
          done->set_value();
        }))
      return false;
    return ran.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }

  GTestDBus* bus_ = nullptr;
};

TEST_F(TrayTest, ATrayIsAStatusNotifierItemThatThePanelReadsAndClicks) {
  ASSERT_TRUE(backend->supports_trays());
  const std::filesystem::path icons = TestDisplay::instance().home() / "run" / "tray-icons";
  const std::string address = g_test_dbus_get_bus_address(bus_);
  std::unique_ptr<NativeTray> tray;
  std::mutex mutex;
  std::vector<TrayEvent> events;
  std::vector<std::string> chosen;
  std::thread panel_thread;

  // 2×1 pixels: red, then half-transparent blue.
  const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 0, 255, 128};
  std::map<std::string, std::string> shown, hidden;
  std::string icon_file;
  unsigned icon_mode = 0;
  std::vector<std::uint8_t> icon_pixels;
  bool gone = false;
  // The panel thread is started from inside run, so the UI loop is already running when it posts
  // work to it.
  int code = run([&] {
    panel_thread = std::thread([&] {
      Panel panel(address);
      // Every exit of the panel thread goes through finish, which posts quit so that run returns.
      auto finish = [&] { (void)on_ui([&] { backend->quit(0); }); };
      if (!panel.failure().empty()) {
        ADD_FAILURE() << "panel: " << panel.failure();
        return finish();
      }
      const bool made = on_ui([&] {
        NativeTraySpec spec;
        spec.icon_directory = icons;
        spec.event = [&](const TrayEvent& e) {
          std::lock_guard lock(mutex);
          events.push_back(e);
        };
        auto created = backend->create_tray(std::move(spec));
        ASSERT_TRUE(created.has_value()) << created.error().message;
        tray = std::move(*created);
        EXPECT_TRUE(tray->set_icon(Image{rgba, 2, 1}).has_value());
        EXPECT_TRUE(tray->set_title("3 nouveaux").has_value());
        EXPECT_TRUE(tray->set_tooltip("Kestrion : 3 nouveaux").has_value());
        Submenu menu{"",
                     {MenuItem{"open", "Ouvrir", "", true}, PredefinedItem::Separator,
                      MenuItem{"quiet", "Silence", "", true}}};
        EXPECT_TRUE(tray->set_menu(&menu, {{"quiet", false}},
                                   [&](const std::string& id) {
                                     std::lock_guard lock(mutex);
                                     chosen.push_back(id);
                                   })
                        .has_value());
      });
      if (!made || !tray) return finish();
      if (!panel.wait_for([&] { return !panel.items().empty(); })) {
        ADD_FAILURE() << "the tray never registered with the watcher";
        return finish();
      }
      // Only the first registration is examined.
      const auto item = panel.items().front();
      shown = panel.properties(item);
      // Example: IconThemePath "/h/run/tray-icons" with IconName "abc" gives
      // "/h/run/tray-icons/abc.png".
      icon_file = (std::filesystem::path(shown["IconThemePath"]) / (shown["IconName"] + ".png")).string();
      struct stat st {};
      // Masking with 07777 keeps only the permission bits. icon_mode stays 0 if stat fails, which
      // fails the 0600 check.
      if (::stat(icon_file.c_str(), &st) == 0) icon_mode = st.st_mode & 07777;
      if (GdkPixbuf* picture = gdk_pixbuf_new_from_file(icon_file.c_str(), nullptr)) {
        const guchar* p = gdk_pixbuf_read_pixels(picture);
        if (gdk_pixbuf_get_width(picture) == 2 && gdk_pixbuf_get_height(picture) == 1 &&
            gdk_pixbuf_get_has_alpha(picture))
          icon_pixels.assign(p, p + 8);
        g_object_unref(picture);
      }

      // What the panel reports: a middle click, a scroll, a chosen menu entry.
      if (GVariant* r = panel.call(item.first, item.second, "org.kde.StatusNotifierItem", "SecondaryActivate",
                                   g_variant_new("(ii)", 10, 10)))
        g_variant_unref(r);
      if (GVariant* r = panel.call(item.first, item.second, "org.kde.StatusNotifierItem", "Scroll",
                                   g_variant_new("(is)", -2, "vertical")))
        g_variant_unref(r);
      // The reply carries a revision and then the layout, so child 1 of the reply is the root
      // layout tuple.
      if (GVariant* layout = panel.call(item.first, shown["Menu"], "com.canonical.dbusmenu", "GetLayout",
                                        g_variant_new("(ii^as)", 0, -1, NO_PROPERTIES))) {
        GVariant* root = g_variant_get_child_value(layout, 1);
        const int entry = entry_labelled(root, "Silence");
        EXPECT_GE(entry, 0) << "no menu entry \"Silence\"";
        g_variant_unref(root);
        g_variant_unref(layout);
        // Clicking "Silence" should reach the set_menu callback with the id "quiet" rather than
        // arrive as a TrayEvent.
        if (GVariant* r = panel.call(item.first, shown["Menu"], "com.canonical.dbusmenu", "Event",
                                     g_variant_new("(isvu)", entry, "clicked", g_variant_new_int32(0), 0u)))
          g_variant_unref(r);
      }
      (void)panel.wait_for([&] {
        std::lock_guard lock(mutex);
        return events.size() >= 2 && !chosen.empty();
      });

      (void)on_ui([&] { EXPECT_TRUE(tray->set_visible(false).has_value()); });
      hidden = panel.properties(item);
      // Once the tray is released, its item leaves the bus and its picture the disk.
      (void)on_ui([&] { tray.reset(); });
      // An empty map means GetAll failed, i.e. the item has left the bus. The file must also be
      // gone for the wait to succeed.
      gone = panel.wait_for(
          [&] { return panel.properties(item).empty() && !std::filesystem::exists(icon_file); });
      finish();
    });
  });
  // Joined after run returns, because the panel thread may still be unwinding after posting quit.
  if (panel_thread.joinable()) panel_thread.join();
  EXPECT_EQ(code, 0);

  EXPECT_FALSE(shown["Id"].empty());
  EXPECT_EQ(shown["Status"], "Active");
  EXPECT_EQ(shown["Title"], "Kestrion : 3 nouveaux");
  EXPECT_EQ(shown["XAyatanaLabel"], "3 nouveaux");
  EXPECT_EQ(shown["IconThemePath"], icons.string());
  EXPECT_FALSE(shown["Menu"].empty());
  // The picture: a file only the user may read, holding the page's pixels.
  EXPECT_EQ(icon_mode, 0600u) << icon_file;
  EXPECT_EQ(icon_pixels, rgba);
  EXPECT_EQ(hidden["Status"], "Passive");
  EXPECT_TRUE(gone) << "the item or its picture outlived the tray";
  // Taken because events and chosen were written under this mutex from other threads.
  std::lock_guard lock(mutex);
  // Exactly two: the menu click is reported through the menu callback, not as a tray event.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, TrayEvent::Kind::SecondaryActivate);
  EXPECT_EQ(events[1].kind, TrayEvent::Kind::Scroll);
  // Two steps up: the library reports the size of a scroll and its direction apart.
  EXPECT_EQ(events[1].delta, 2);
  EXPECT_EQ(events[1].direction, TrayEvent::Direction::Up);
  EXPECT_EQ(chosen, std::vector<std::string>{"quiet"});
}

}  // namespace
}  // namespace fw::gtk::testing
