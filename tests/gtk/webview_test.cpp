// Child web views on the asset scheme: placement, loading, scripts, the bridge, policy.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "backend_fixture.h"
#include "fw/bridge.h"
#include "test_support/loopback_server.h"
#include "web_engine.h"

namespace fw::gtk::testing {
namespace {

// Both bodies have no margin and a solid background, so each view's content fills its bounds with
// one colour.
constexpr const char* BAR_PAGE =
    "<!doctype html><title>bar</title><body style='margin:0;background:#ff00ff'>";
constexpr const char* MAIN_PAGE =
    "<!doctype html><title>main</title><body style='margin:0;background:#00ff00'>";

// Compares the widget's GTK allocation with the bounds exactly. A bound with a fractional part can
// never match the integer allocation.
bool allocated_at(NativeWebView& view, Bounds b) {
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(BackendTest::view_of(view)), &a);
  return a.x == b.position.x && a.y == b.position.y && a.width == b.size.width && a.height == b.size.height;
}

using WebViewTest = BackendTest;

TEST_F(WebViewTest, TwoChildViewsLoadAtTheirBoundsAndRunScripts) {
  serve_pages({{"/bar", BAR_PAGE}, {"/main", MAIN_PAGE}});
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> bar, content;
  std::vector<std::string> finished, titles;
  bool placed = false, moved = false;
  Result<PhysicalSize> inner = error_message("not asked");
  // The bar takes the top 32 px and the content the rest: 32 + 568 = 600, the window's inner
  // height.
  const Bounds bar_bounds{{0, 0}, {800, 32}}, main_bounds{{0, 32}, {800, 568}};
  // Still ends at y 600: 88 + 512.
  const Bounds moved_bounds{{0, 88}, {800, 512}};

  int code = run([&] {
    auto w = backend->create_window(entry(), Image{}, {});
    ASSERT_TRUE(w.has_value()) << w.error().message;
    window = std::move(*w);
    inner = window->inner_size();

    // Shared by both views and acting only on the second Finished, so the order in which the two
    // pages load does not matter.
    auto on_loaded = [&](const PageLoadEvent& e) {
      if (e.kind != PageLoadKind::Finished) return;
      finished.push_back(e.url);
      if (finished.size() != 2) return;
      poll([&] { return allocated_at(*bar, bar_bounds) && allocated_at(*content, main_bounds); },
           [&] {
             // Recomputed in the follow-up rather than assumed from the wait, so a placement that
             // never happened is recorded as false.
             placed = allocated_at(*bar, bar_bounds) && allocated_at(*content, main_bounds);
             ASSERT_TRUE(content->set_bounds(moved_bounds).has_value());
             poll([&] { return allocated_at(*content, moved_bounds); },
                  [&] {
                    moved = allocated_at(*content, moved_bounds);
                    // The title change this causes reaches title_changed as "evaluated", which
                    // ends the loop.
                    ASSERT_TRUE(content->eval("document.title = 'evaluated'").has_value());
                  });
           });
    };
    auto bar_spec = spec("chrome", "app://localhost/bar");
    bar_spec.hooks.page_load = on_loaded;
    auto main_spec = spec("main", "app://localhost/main");
    main_spec.hooks.page_load = on_loaded;
    main_spec.hooks.title_changed = [&](const std::string& t) {
      titles.push_back(t);
      if (t == "evaluated") backend->quit(0);
    };
    auto b = window->add_child(std::move(bar_spec), bar_bounds);
    auto c = window->add_child(std::move(main_spec), main_bounds);
    ASSERT_TRUE(b.has_value() && c.has_value());
    bar = std::move(*b);
    content = std::move(*c);
  });

  ASSERT_EQ(code, 0);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(*inner, (PhysicalSize{800, 600}));
  EXPECT_EQ(finished.size(), 2u);
  EXPECT_TRUE(placed);
  EXPECT_TRUE(moved);
  EXPECT_EQ(content->bounds(), moved_bounds);
  EXPECT_EQ(content->url(), "app://localhost/main");
  EXPECT_EQ(bar->url(), "app://localhost/bar");
  // The first title is the page's own, before the evaluated script changes it.
  EXPECT_EQ(titles.front(), "main");
  EXPECT_EQ(titles.back(), "evaluated");
}

// Scripts asked for before the first page exists wait for it, run in order once it has been
// parsed (its hooks defined), and do not wait for a subresource that is still loading.
TEST_F(WebViewTest, EarlyScriptsRunInOrderOnceTheFirstPageIsParsed) {
  // Holding the image's responder keeps the page's load from finishing, so the test can tell
  // whether the scripts waited for the load or only for parsing.
  std::optional<UriSchemeResponder> image;  // held until the scripts have run
  serve_pages({{"/start",
                "<!doctype html><title>start</title><img src='app://localhost/slow.png'>"
                "<script>var seen = [];"
                "window.hook = function (t) { seen.push(t); document.title = seen.join(); };</script>"}},
              [&](const UriSchemeRequest& request, UriSchemeResponder& responder) {
                // Returning false leaves every other path to the pages given above.
                if (request.uri.find("/slow.png") == std::string::npos) return false;
                image.emplace(std::move(responder));
                return true;
              });
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> content;
  std::vector<std::string> titles;
  bool finished_before_scripts = false, finished = false;

  int code = run(
      [&] {
        auto w = backend->create_window(entry(), Image{}, {});
        ASSERT_TRUE(w.has_value()) << w.error().message;
        window = std::move(*w);
        auto s = spec("main", "app://localhost/start");
        s.hooks.page_load = [&](const PageLoadEvent& e) {
          if (e.kind != PageLoadKind::Finished) return;
          finished = true;
          backend->quit(0);
        };
        s.hooks.title_changed = [&](const std::string& t) {
          titles.push_back(t);
          // Runs once both scripts have run. It records whether the load had already finished,
          // then answers the image with a 404 so the load can finish and quit the loop.
          if (t != "first,second") return;
          finished_before_scripts = finished;
          if (image) image->respond(UriSchemeResponse::from_owned(404, {{"Content-Type", "text/plain"}}, ""));
        };
        auto c = window->add_child(std::move(s), Bounds{{0, 0}, {800, 600}});
        ASSERT_TRUE(c.has_value());
        content = std::move(*c);
        // Guarded by `window.hook &&`: a script run before the page defined hook does nothing. The
        // title therefore only reaches "first,second" if both evals waited for the parsed page.
        ASSERT_TRUE(content->eval("window.hook && window.hook('first')").has_value());
        ASSERT_TRUE(content->eval("window.hook && window.hook('second')").has_value());
      },
      20);

  ASSERT_EQ(code, 0);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(finished_before_scripts);
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), "first,second");
}

TEST_F(WebViewTest, TheEngineKeepsItsDataInTheApplicationsDirectoriesWithStrictSettings) {
  serve_pages({{"/main", MAIN_PAGE}});
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> content;
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    auto s = spec("main", "app://localhost/main");
    s.config.user_agent = "KestrionDesktop/1.1.0";
    s.hooks.page_load = [&](const PageLoadEvent& e) {
      if (e.kind == PageLoadKind::Finished) backend->quit(0);
    };
    content = std::move(*window->add_child(std::move(s), {{0, 32}, {800, 568}}));
  });
  ASSERT_EQ(code, 0);
  WebKitWebView* view = view_of(*content);
  WebKitWebContext* context = webkit_web_view_get_context(view);
  EXPECT_TRUE(webkit_web_context_get_sandbox_enabled(context));
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  EXPECT_EQ(webkit_website_data_manager_get_tls_errors_policy(data), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  const auto home = TestDisplay::instance().home();
  EXPECT_STREQ(webkit_website_data_manager_get_base_data_directory(data),
               (home / ".local/share/example.test.desktop/webkit").c_str());
  EXPECT_STREQ(webkit_website_data_manager_get_base_cache_directory(data),
               (home / ".cache/example.test.desktop/webkit").c_str());
  EXPECT_STREQ(webkit_settings_get_user_agent(webkit_web_view_get_settings(view)), "KestrionDesktop/1.1.0");
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  EXPECT_TRUE(webkit_security_manager_uri_scheme_is_secure(security, "app"));
  EXPECT_TRUE(webkit_security_manager_uri_scheme_is_cors_enabled(security, "app"));
  GdkRGBA background;
  webkit_web_view_get_background_color(view, &background);
  EXPECT_NEAR(background.blue, 8.0 / 255.0, 1e-6);
}

TEST_F(WebViewTest, TheEnginesDirectoriesAreTheUsersAloneBeforeTheEngineWritesThere) {
  const auto home = TestDisplay::instance().home();
  const auto data = home / ".local/share/example.test.private";
  const auto cache = home / ".cache/example.test.private";
  // With umask 022, new directories would be 0755 unless the engine sets their modes itself.
  const mode_t old_mask = ::umask(022);
  // A cache directory already existing as 0755 checks that existing directories are narrowed too,
  // not only new ones.
  std::filesystem::create_directories(cache / "webkit");  // left open by an older run
  ::chmod((cache / "webkit").c_str(), 0755);
  {
    // Built and destroyed inside the block, before the umask is restored.
    WebEngine engine("example.test.private", std::nullopt);
    EXPECT_EQ(engine.dirs().data, data / "webkit");
  }
  ::umask(old_mask);
  auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    // A missing path yields 0, so it fails the 0700 checks rather than passing silently.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  EXPECT_EQ(mode(data), 0700u);
  EXPECT_EQ(mode(data / "webkit"), 0700u);
  EXPECT_EQ(mode(cache / "webkit"), 0700u);
}

TEST_F(WebViewTest, InvalidBoundsAreRefused) {
  serve_pages({{"/main", MAIN_PAGE}});
  std::unique_ptr<NativeWindow> window;
  std::vector<bool> answers;
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    // A negative width must be refused; answers records the five outcomes in order.
    auto view = window->add_child(spec("main", "app://localhost/main"), {{0, 0}, {-1, 10}});
    answers.push_back(view.has_value());
    auto ok = window->add_child(spec("main", "app://localhost/main"), {{0, 0}, {100, 100}});
    answers.push_back(ok.has_value());
    if (ok) {
      answers.push_back(
          (*ok)->set_bounds({{0, 0}, {10, std::numeric_limits<double>::infinity()}}).has_value());
      answers.push_back((*ok)->set_zoom(0).has_value());
      answers.push_back((*ok)->set_zoom(1.25).has_value());
    }
    backend->quit(0);
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(answers, (std::vector<bool>{false, true, false, false, true}));
}

TEST_F(WebViewTest, TopFrameScriptsRunInOrderAndBridgeRepliesComeFromAnyThread) {
  serve_pages({{"/main", MAIN_PAGE}});
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> content;
  std::vector<std::thread> workers;
  std::vector<std::string> bodies;
  std::string result;

  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    auto s = spec("main", "app://localhost/main");
    // The two scripts share one page: the first creates __order and the second appends to it, so
    // "first,second" proves they ran in the given order.
    s.top_frame_scripts = {"window.__order = ['first'];",
                           R"JS(window.__order.push('second');
        document.addEventListener('DOMContentLoaded', async () => {
          const h = window.webkit.messageHandlers.fwInvoke;
          const out = [window.__order.join(',')];
          out.push(JSON.stringify(await h.postMessage('ping')));
          for (const m of ['fail', 'bad-json']) {
            try { await h.postMessage(m); out.push('resolved'); } catch (e) { out.push(e.message || String(e)); }
          }
          out.push(JSON.stringify(await h.postMessage({not: 'a string'})));
          document.title = out.join('|');
        });)JS"};
    // Each reply is sent from a fresh thread. The workers capture body and reply by value and are
    // joined after run returns.
    s.hooks.bridge_message = [&](std::string body, std::function<void(bool, std::string)> reply) {
      bodies.push_back(body);
      workers.emplace_back([body, reply = std::move(reply)] {
        // "fail" rejects the page's promise with the given text. "bad-json" succeeds with text
        // that is not JSON, which the page sees as "invalid reply". A posted object arrives as its
        // JSON text.
        if (body == "ping")
          reply(true, R"({"pong":[1,2]})");
        else if (body == "fail")
          reply(false, "refused here");
        else if (body == "bad-json")
          reply(true, "{not json");
        else
          reply(true, "\"object\"");
      });
    };
    s.hooks.title_changed = [&](const std::string& t) {
      if (t.find('|') == std::string::npos) return;
      result = t;
      backend->quit(0);
    };
    content = std::move(*window->add_child(std::move(s), {{0, 32}, {800, 568}}));
  });
  for (auto& w : workers) w.join();

  ASSERT_EQ(code, 0);
  EXPECT_EQ(result, R"(first,second|{"pong":[1,2]}|refused here|invalid reply|"object")");
  EXPECT_EQ(bodies, (std::vector<std::string>{"ping", "fail", "bad-json", R"({"not":"a string"})"}));
}

TEST_F(WebViewTest, TheCommittedDocumentIsTrackedAndItsBridgeCarriesTheIdentityItWasGiven) {
  // "/two" is held back until the test has looked at the view during its load.
  std::optional<UriSchemeResponder> held;
  serve_pages({{"/one", "<!doctype html><title>one</title>"}},
              [&](const UriSchemeRequest& request, UriSchemeResponder& responder) {
                if (request.uri.find("/two") == std::string::npos) return false;
                held.emplace(std::move(responder));
                return true;
              });
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> content;
  std::vector<CommittedDocument> commits;
  std::vector<std::string> bodies;
  CommittedDocument committed_while_loading;

  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    auto s = spec("main", "app://localhost/one");
    // A page calls at once, and again when it comes back from the back/forward cache.
    s.top_frame_scripts = {bridge_script("KEY"), R"JS(
      window.__FW_BRIDGE__.invoke('hello', {page: location.pathname});
      window.addEventListener('pageshow', function (e) {
        if (e.persisted) window.__FW_BRIDGE__.invoke('back', {page: location.pathname});
      });)JS"};
    // Each committed document gets the identity "id-" plus its generation, so the three commits
    // give id-1, id-2 and id-3.
    s.hooks.document_committed = [&](const CommittedDocument& document) {
      commits.push_back(document);
      const std::string id = "id-" + std::to_string(document.generation);
      return DocumentIdentity{id, document_identity_script(id, "app://localhost")};
    };
    s.hooks.bridge_message = [&](std::string body, std::function<void(bool, std::string)> reply) {
      bodies.push_back(body);
      reply(true, "null");
      // First message, from "/one": navigate to "/two", wait until its request is held, record
      // which document is committed, then let "/two" through.
      if (bodies.size() == 1) {
        content->eval("location.href = 'app://localhost/two'");
        poll([&] { return held.has_value(); },
             [&] {
               committed_while_loading = content->committed_document();
               if (held)
                 held->respond(UriSchemeResponse::from_owned(200, {{"Content-Type", "text/html"}},
                                                             "<!doctype html><title>two</title>"));
             });
      } else if (bodies.size() == 2) {
        // Second message, from "/two", goes back; the third, from "/one" again, ends the run.
        content->platform()->go_back();
      } else {
        backend->quit(0);
      }
    };
    content = std::move(*window->add_child(std::move(s), {{0, 32}, {800, 568}}));
  });

  ASSERT_EQ(code, 0);
  // During the load of "/two" the view still runs "/one".
  EXPECT_EQ(committed_while_loading.url, "app://localhost/one");
  EXPECT_EQ(committed_while_loading.generation, 1u);
  ASSERT_EQ(commits.size(), 3u);
  EXPECT_EQ(commits[0].url, "app://localhost/one");
  EXPECT_EQ(commits[1].url, "app://localhost/two");
  EXPECT_EQ(commits[2].url, "app://localhost/one");
  // Going back counts as a new commit, so "/one" returns as generation 3 rather than 1.
  EXPECT_EQ(commits[2].generation, 3u);
  EXPECT_EQ(content->committed_document().url, "app://localhost/one");
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0],
            R"({"cmd":"hello","args":{"page":"/one"},"key":"KEY","doc":"id-1","origin":"app://localhost"})");
  EXPECT_EQ(bodies[1],
            R"({"cmd":"hello","args":{"page":"/two"},"key":"KEY","doc":"id-2","origin":"app://localhost"})");
  // Back on "/one", restored or loaded again, the page speaks as the third document.
  EXPECT_TRUE(bodies[2].ends_with(R"({"page":"/one"},"key":"KEY","doc":"id-3","origin":"app://localhost"})"))
      << bodies[2];
}

TEST_F(WebViewTest, APageCallsAtOnceWithTheIdentityItStartedWithAndEachDocumentStartsWithItsOwn) {
  serve_pages({{"/one", "<!doctype html><title>one</title>"}, {"/two", "<!doctype html><title>two</title>"}});
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> content;
  std::vector<std::string> bodies;
  int identities_given = 0;

  int code = run(
      [&] {
        window = std::move(*backend->create_window(entry(), Image{}, {}));
        auto s = spec("main", "app://localhost/one");
        // The call is made at document start, and nothing hands the document an identity at
        // its commit: only the one it started with can carry it.
        s.top_frame_scripts = {bridge_script("KEY"), R"JS(
          window.__FW_BRIDGE__.invoke('hello', {page: location.pathname, left: typeof window.__FW_DOCUMENT__});)JS"};
        // Post-increment, so the identities given are start-0, start-1 and start-2 in order.
        s.hooks.next_document_identity = [&] {
          const std::string id = "start-" + std::to_string(identities_given++);
          return DocumentIdentity{id, next_document_identity_script(id)};
        };
        // The commit hook hands out an empty identity, so any "doc" in a body can only come from
        // the identity a document started with.
        s.hooks.document_committed = [](const CommittedDocument&) { return DocumentIdentity{}; };
        s.hooks.bridge_message = [&](std::string body, std::function<void(bool, std::string)> reply) {
          bodies.push_back(body);
          reply(true, "null");
          // The first message comes from "/one"; navigating makes "/two" send the second, which
          // ends the run.
          if (bodies.size() == 1) {
            content->eval("location.href = 'app://localhost/two'");
          } else {
            backend->quit(0);
          }
        };
        content = std::move(*window->add_child(std::move(s), {{0, 32}, {800, 568}}));
      },
      20);

  ASSERT_EQ(code, 0);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(
      bodies[0],
      R"({"cmd":"hello","args":{"page":"/one","left":"undefined"},"key":"KEY","doc":"start-0","origin":"app://localhost"})");
  EXPECT_EQ(
      bodies[1],
      R"({"cmd":"hello","args":{"page":"/two","left":"undefined"},"key":"KEY","doc":"start-1","origin":"app://localhost"})");
  // One when the view was made, then one after each commit.
  EXPECT_EQ(identities_given, 3);
}

TEST_F(WebViewTest, NavigationAndNewWindowDecisionsReachTheHooks) {
  serve_pages({{"/start",
                "<!doctype html><title>start</title>"
                "<a id=blank href='app://localhost/blank-target' target=_blank>x</a>"},
               {"/blocked", "<!doctype html><title>blocked</title>"},
               {"/allowed", "<!doctype html><title>allowed</title>"},
               {"/popup", "<!doctype html><title>popup</title>"}});
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> content;
  std::vector<std::string> navigations, new_windows, started;
  int toplevels_before = 0;

  // Counts only windows of type GTK_WINDOW_TOPLEVEL, so popups are not counted.
  auto count_toplevels = [] {
    int n = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
      if (gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL) ++n;
    }
    g_list_free(all);
    return n;
  };

  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    // Counted after the main window exists, so any window opened for a page would raise the final
    // count.
    toplevels_before = count_toplevels();
    auto s = spec("main", "app://localhost/start");
    s.hooks.decide_navigation = [&](const NativeWebViewHooks::Navigation& navigation) {
      const std::string& url = navigation.url;
      navigations.push_back(url);
      // Only URLs containing "blocked" are refused; refusing one triggers the two new-window
      // requests.
      if (url.find("blocked") == std::string::npos) return true;
      // Refused: now ask for two new windows, a script's and a link's.
      backend->post([&] {
        content->eval("window.open('app://localhost/popup'); document.getElementById('blank').click();");
      });
      return false;
    };
    s.hooks.decide_new_window = [&](const std::string& url, const NewWindowFeatures&) {
      new_windows.push_back(url);
      // Once both requests have been seen, move on to "/allowed", whose Finished ends the run.
      if (new_windows.size() == 2) {
        backend->post([&] { content->eval("location.href = 'app://localhost/allowed'"); });
      }
      return false;
    };
    s.hooks.page_load = [&](const PageLoadEvent& e) {
      if (e.kind == PageLoadKind::Started) started.push_back(e.url);
      if (e.kind != PageLoadKind::Finished) return;
      if (e.url == "app://localhost/start") content->eval("location.href = 'app://localhost/blocked'");
      if (e.url == "app://localhost/allowed") backend->quit(0);
    };
    content = std::move(*window->add_child(std::move(s), {{0, 32}, {800, 568}}));
  });

  ASSERT_EQ(code, 0);
  // Each navigation is asked once; the refused one never started.
  EXPECT_EQ(navigations, (std::vector<std::string>{"app://localhost/start", "app://localhost/blocked",
                                                   "app://localhost/allowed"}));
  // Sorted because the order of the script's request and the link's request is not fixed.
  std::sort(new_windows.begin(), new_windows.end());
  EXPECT_EQ(new_windows, (std::vector<std::string>{"app://localhost/blank-target", "app://localhost/popup"}));
  EXPECT_EQ(started, (std::vector<std::string>{"app://localhost/start", "app://localhost/allowed"}));
  EXPECT_EQ(content->url(), "app://localhost/allowed");
  EXPECT_EQ(count_toplevels(), toplevels_before) << "no window is opened for a page";
}

TEST_F(WebViewTest, EveryFrameAndEveryRedirectStepIsAskedOnceBeforeItsRequest) {
  // A server that answers every request with a redirect to a mail link.
  kestrion::test_support::LoopbackServer redirect(kestrion::test_support::LoopbackServer::Protocol::Http);
  ASSERT_TRUE(redirect.up());
  // Every path on this server answers with a 302 to a mailto link, so "/hop" redirects to a step
  // the hook refuses.
  redirect.reply(kestrion::test_support::LoopbackServer::ANY_PATH, 302, "text/plain", "",
                 {{"Location", "mailto:redirected@example.org"}});
  serve_pages(
      {{"/start",
        "<!doctype html><title>start</title>"
        "<iframe src='app://localhost/child'></iframe><iframe src='mailto:frame@example.org'></iframe>"},
       {"/child", "<!doctype html><title>child</title>"}});
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> content;
  std::vector<std::string> navigations;
  const std::string hop = redirect.url("/hop");
  bool left = false;

  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    auto s = spec("main", "app://localhost/start");
    s.hooks.decide_navigation = [&](const NativeWebViewHooks::Navigation& navigation) {
      navigations.push_back(navigation.url + (navigation.is_redirect ? " redirect" : "") +
                            (navigation.user_gesture ? " gesture" : "") + " in " + navigation.committed_url);
      if (navigation.is_redirect) {
        // Give a refused step's failure time to show an error page, if one came.
        g_timeout_add(
            500,
            [](gpointer b) -> gboolean {
              static_cast<Backend*>(b)->quit(0);
              return G_SOURCE_REMOVE;
            },
            backend.get());
      }
      // Every mailto target is refused: the iframe's and the redirect's.
      return !navigation.url.starts_with("mailto:");
    };
    s.hooks.page_load = [&](const PageLoadEvent& e) {
      // The refused step ends the load with another Finished of the document that stays.
      if (e.kind == PageLoadKind::Finished && e.url == "app://localhost/start" &&
          !std::exchange(left, true)) {
        // Delayed by 300 ms in the page before it leaves for the loopback server.
        content->eval("setTimeout(function () { location.href = '" + hop + "'; }, 300);");
      }
    };
    content = std::move(*window->add_child(std::move(s), {{0, 32}, {800, 568}}));
  });

  ASSERT_EQ(code, 0);
  // The frames are asked like the top-level document, before the engine knows which is
  // which; the redirect's step is asked as one (a script the view ran counts as a gesture).
  EXPECT_EQ(navigations, (std::vector<std::string>{
                             "app://localhost/start in ",
                             "app://localhost/child in app://localhost/start",
                             "mailto:frame@example.org in app://localhost/start",
                             hop + " gesture in app://localhost/start",
                             "mailto:redirected@example.org redirect gesture in app://localhost/start",
                         }));
  EXPECT_EQ(content->url(), "app://localhost/start") << "no error page replaced the document";
}

TEST_F(WebViewTest, HistoryThroughThePlatformFacade) {
  serve_pages({{"/one", "<!doctype html><title>one</title>"}, {"/two", "<!doctype html><title>two</title>"}});
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> content;
  std::vector<std::string> steps;

  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    auto s = spec("main", "app://localhost/one");
    s.hooks.page_load = [&](const PageLoadEvent& e) {
      if (e.kind != PageLoadKind::Finished) return;
      PlatformWebView* p = content->platform();
      steps.push_back(e.url.substr(16) + (p->can_go_back() ? "<" : "") + (p->can_go_forward() ? ">" : ""));
      if (steps.size() == 1) {
        p->set_allows_back_forward_navigation_gestures(true);
        (void)content->navigate("app://localhost/two");
      } else if (steps.size() == 2) {
        p->go_back();
      } else if (steps.size() == 3) {
        p->go_forward();
      } else {
        backend->quit(0);
      }
    };
    content = std::move(*window->add_child(std::move(s), {{0, 32}, {800, 568}}));
  });

  ASSERT_EQ(code, 0);
  // one; two with back possible; back to one with forward possible; forward to two again.
  EXPECT_EQ(steps, (std::vector<std::string>{"one", "two<", "one>", "two<"}));
  gboolean gestures = FALSE;
  g_object_get(webkit_web_view_get_settings(view_of(*content)), "enable-back-forward-navigation-gestures",
               &gestures, nullptr);
  EXPECT_TRUE(gestures);
}

TEST_F(WebViewTest, SchemeRequestsCarryMethodHeadersAndBody) {
  std::vector<std::thread> workers;
  std::mutex mutex;
  serve_pages({{"/main", MAIN_PAGE}}, [&](const UriSchemeRequest& request, UriSchemeResponder& responder) {
    if (request.uri.ends_with("/echo")) {
      std::string header;
      for (const auto& [name, value] : request.headers) {
        // Matched without regard to case, since the header's name may not arrive in the case the
        // page wrote it.
        if (g_ascii_strcasecmp(name.c_str(), "X-Test") == 0) header = value;
      }
      // For the page's request this is "POST:hello:yes", returned both in X-Echo and in the body.
      std::string echo = request.method + ":" + request.body + ":" + header;
      // Answered later, from another thread.
      std::lock_guard lock(mutex);
      workers.emplace_back([echo, responder = std::move(responder)]() mutable {
        responder.respond(UriSchemeResponse::from_owned(
            201, {{"Content-Type", "text/plain"}, {"X-Echo", echo}}, "body:" + echo));
      });
      return true;
    }
    if (request.uri.ends_with("/static")) {
      static const char bytes[] = "static bytes";
      responder.respond(UriSchemeResponse::from_static(
          200, {{"Content-Type", "text/plain"}},
          std::span(reinterpret_cast<const std::uint8_t*>(bytes), sizeof bytes - 1)));
      return true;
    }
    // The responder is dropped unanswered; the expected result shows the page then sees status
    // 500.
    if (request.uri.ends_with("/dropped")) return true;  // the responder goes unanswered
    // Paths not handled here, such as "/missing", fall back to the pages, which answer 404
    // text/plain "not found".
    return false;
  });
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> content;
  std::string result;

  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    auto s = spec("main", "app://localhost/main");
    s.top_frame_scripts = {R"JS(
      document.addEventListener('DOMContentLoaded', async () => {
        const out = [];
        const echo = await fetch('/echo', {method: 'POST', headers: {'X-Test': 'yes'}, body: 'hello'});
        out.push(echo.status + ' ' + echo.headers.get('X-Echo') + ' ' + await echo.text());
        const st = await fetch('/static');
        out.push(st.status + ' ' + await st.text());
        const missing = await fetch('/missing');
        out.push(missing.status + ' ' + missing.headers.get('Content-Type') + ' ' + await missing.text());
        try { const d = await fetch('/dropped'); out.push(String(d.status)); } catch (e) { out.push('failed'); }
        document.title = out.join('|');
      });)JS"};
    s.hooks.title_changed = [&](const std::string& t) {
      if (t.find('|') == std::string::npos) return;
      result = t;
      backend->quit(0);
    };
    content = std::move(*window->add_child(std::move(s), {{0, 32}, {800, 568}}));
  });
  {
    std::lock_guard lock(mutex);
    // Joined after run, so every delayed responder has finished before the result is checked.
    for (auto& w : workers) w.join();
  }
  ASSERT_EQ(code, 0);
  EXPECT_EQ(result, "201 POST:hello:yes body:POST:hello:yes|200 static bytes|404 text/plain not found|500");
}

}  // namespace
}  // namespace fw::gtk::testing
