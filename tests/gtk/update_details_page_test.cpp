// The update details page in the engine, served by the shell's scheme at /mise-a-jour:
// the version it shows for each answer of update_version, its buttons, and Escape.
#include "page_harness.h"

namespace fw::gtk::testing {
namespace {

class UpdateDetailsPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    if (IsSkipped()) return;
    serve_chrome_scheme();
  }
  static PageOptions details(const std::string& version_answer, bool bridge = true) {
    PageOptions o;
    o.url = "kestrion-chrome://localhost/mise-a-jour";
    o.width = 470;
    o.height = 280;
    o.bridge = bridge;
    o.answers["update_version"] = version_answer;
    // Records the page's own close call; whether it closes the native window is the
    // engine's matter.
    o.scripts.push_back("window.__closeCalls = 0; window.close = function () { window.__closeCalls += 1; };");
    return o;
  }
};

TEST_F(UpdateDetailsPageTest, ShowsTheAnsweredVersionAndInvokesEachButtonsCommand) {
  const std::pair<const char*, const char*> answers[] = {
      {"\"1.2.0\"", "1.2.0"},
      {"null", "—"},  // nothing staged any more, or a refused caller
      {"\"\"", "—"},
      {"!refused", "—"},  // the call fails
  };
  struct Click {
    const char* selector;
    std::vector<std::string> expected;
  };
  const Click clicks[] = {
      {"#annuler", {"update_unapprove"}},
      {"#plus-tard", {"update_close_details"}},
      {"#maintenant", {"update_install_now"}},
      {"#maintenant", {}},  // already disabled
  };
  with_page(details(answers[0].first), [&] {
    for (const auto& [answer, shown] : answers) {
      if (answer != answers[0].first) reload({{"update_version", answer}});
      const auto invokes = take_invokes();
      ASSERT_EQ(invokes.size(), 1u) << answer;
      EXPECT_EQ(invokes[0].cmd, "update_version");
      EXPECT_EQ(invokes[0].args, nullptr) << "called with the command name alone";
      EXPECT_EQ(query("document.getElementById('numero').textContent"), shown) << answer;
    }
    // The buttons, each with its command; a second restart click calls nothing more.
    take_invokes();
    for (const auto& c : clicks) {
      click(c.selector);
      EXPECT_EQ(take_commands(), c.expected) << c.selector;
    }
    EXPECT_EQ(query("[document.getElementById('maintenant').disabled, "
                    "document.getElementById('maintenant').textContent]"),
              Json::array({true, "Fermeture…"}));
  });
}

TEST_F(UpdateDetailsPageTest, EscapeClosesTheWindowEvenWithoutTheBridge) {
  with_page(details("null", false), [&] {
    EXPECT_EQ(query("document.getElementById('numero').textContent"), "—");
    key(GDK_KEY_Escape);
    EXPECT_EQ(query("window.__closeCalls"), 1);
    // The buttons do nothing, and the page stays as it is.
    click("#maintenant");
    EXPECT_EQ(take_invokes().size(), 0u);
    EXPECT_EQ(query("document.getElementById('numero').textContent"), "—");
  });
}

}  // namespace
}  // namespace fw::gtk::testing
