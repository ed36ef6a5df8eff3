// Links with the plug-in's scheme clicked in a message, through the client's application object
// with the plug-in's hook exchanged in.

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/log.h"
#include "platform/mail/mail_app.h"
#include "tests/plugin/core/principal/principal_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Kept outside the test body because the replacement method is a lambda without captures and needs
// somewhere to record its calls.
std::vector<long>& tabsShown() {
  static std::vector<long> tabs;
  return tabs;
}

std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

// The expected effects are listed separately, so each row also states what must not happen: -1, an
// empty string or false means that the effect has to be absent.
struct LinkCase {
  const char* label;
  const char* link;
  long tab;            // the preferences tab opened; -1 for none
  const char* opened;  // the address opened in the browser; empty for none
  bool logged;         // one line about a refused address
  bool alert;          // the unknown-link alert
  bool answer;
  bool reachesClient;  // the client's own handling got the click
};

void PrintTo(const LinkCase& c, std::ostream* out) {
  *out << c.label;
}

class Links : public qvtest::PrincipalTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(Links, DoWhatTheirHostAsks) {
  const LinkCase& c = GetParam();
  loadPlugin();
  ASSERT_TRUE(qv::core::sidebarModule());
  // The plug-in has to be loaded first, so that its class and this method exist. The method
  // belongs to the class itself, hence the metaclass. The replacement records the tab and opens no
  // window.
  objc::setImplementation(
      objc::ownMethod(qv::core::sidebarModuleClass()->metaclass(),
                      objc::sel("showPrefsPanelNowForTab:")),
      objc::imp([](objc::Class&, objc::SEL, long tab) { tabsShown().push_back(tab); }));
  ui::Workspace::shared().clearOpenedURLs();
  ui::resetAlerts();
  // Takes and discards clicks left from before, so that the later call returns only this test's
  // click.
  mail::takeUrlClicks();
  // Keeps only lines that mention a link, so other log output cannot disturb the count.
  const ns::LogSink previous = ns::setLogSink([](std::string_view line) {
    if (line.find("Quorvella link") != std::string_view::npos) logLines().emplace_back(line);
  });
  const bool answer = mail::clickURL(c.link, "the visible text");
  // Put back before the first assertion, because a fatal one returns early and would leave the
  // sink in place.
  ns::setLogSink(previous);

  EXPECT_EQ(answer, c.answer);
  if (c.tab >= 0) {
    EXPECT_THAT(tabsShown(), ElementsAre(c.tab));
  } else {
    EXPECT_THAT(tabsShown(), IsEmpty());
  }
  if (*c.opened != '\0') {
    EXPECT_THAT(ui::Workspace::shared().openedURLs(), ElementsAre(c.opened));
  } else {
    EXPECT_THAT(ui::Workspace::shared().openedURLs(), IsEmpty());
  }
  EXPECT_EQ(logLines().size(), c.logged ? 1u : 0u);
  const auto alerts = ui::shownAlerts();
  if (c.alert) {
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->messageText(), "This Quorvella link is not one Quorvella knows.");
    EXPECT_THAT(alerts[0]->buttons(), ElementsAre("Close"));
    EXPECT_THAT(alerts[0]->iconPath(), ::testing::EndsWith("Quorvella.png"));
  } else {
    EXPECT_THAT(alerts, IsEmpty());
  }
  const auto clicks = mail::takeUrlClicks();
  // Links with the plug-in's scheme must stop at the hook, even when nothing comes of them. Others
  // pass through with address and text unchanged.
  if (c.reachesClient) {
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].url, c.link);
    EXPECT_EQ(clicks[0].visibleText, "the visible text");
    EXPECT_FALSE(clicks[0].dontSwitch);
  } else {
    EXPECT_THAT(clicks, IsEmpty());
  }
}

// Scheme and host match in any case, but the pane name does not: "SHOW-PANE/a/config" opens tab 0,
// while "show-pane/CONFIG" opens nothing. For open-url, the text after the host's slash is the
// address: https and mailto are opened, file and javascript are refused with a log line, and "x"
// or a bare "http:" is dropped silently. The answer is true even when nothing opens; only the
// unknown host gives false, together with the alert.
INSTANTIATE_TEST_SUITE_P(
    Table, Links,
    ::testing::Values(
        LinkCase{"capitalsConfig", "QUORVELLA://SHOW-PANE/a/config", 0, "", false, false, true,
                 false},
        LinkCase{"options", "quorvella://show-pane/options", 2, "", false, false, true, false},
        LinkCase{"configInCapitals", "quorvella://show-pane/CONFIG", -1, "", false, false, true,
                 false},
        LinkCase{"emptyPath", "quorvella://show-pane", -1, "", false, false, true, false},
        LinkCase{"relativeAddress", "quorvella://open-url/x", -1, "", false, false, true, false},
        LinkCase{"https", "quorvella://open-url/https://example.org/x", -1, "https://example.org/x",
                 false, false, true, false},
        LinkCase{"mailto", "quorvella://open-url/mailto:a@example.org", -1, "mailto:a@example.org",
                 false, false, true, false},
        LinkCase{"localFile", "quorvella://open-url/file:///etc/passwd", -1, "", true, false, true,
                 false},
        LinkCase{"script", "quorvella://open-url/javascript:x", -1, "", true, false, true, false},
        LinkCase{"schemeOnly", "quorvella://open-url/http:", -1, "", false, false, true, false},
        LinkCase{"otherHost", "quorvella://other/x", -1, "", false, true, false, false},
        LinkCase{"otherScheme", "https://example.org/", -1, "https://example.org/", false, false,
                 true, true}),
    [](const ::testing::TestParamInfo<LinkCase>& row) { return row.param.label; });

}  // namespace
