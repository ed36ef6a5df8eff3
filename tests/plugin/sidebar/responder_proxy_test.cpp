// The responder proxy: what it claims, where actions and key presses go, and splicing.

#include "plugin/sidebar/responder_proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/control.h"
#include "platform/appkit/event.h"
#include "platform/appkit/window.h"
#include "plugin/sidebar/responder_description.h"
#include "tests/platform/foundation/main_thread_fixture.h"

namespace {

using objc::Id;
using objc::SEL;

// One list for all the responder classes, in order of arrival, so a test sees who received a
// message and also whether it arrived twice. SetUp empties it.
std::vector<std::string>& received() {
  static std::vector<std::string> lines;
  return lines;
}

// A responder class answering the listed actions, and key presses in the proxy's form when asked.
void defineResponder(const char* name, std::vector<const char*> actions, bool proxyKeys,
                     const char* superclass = ui::kResponderClass) {
  // The first definition of a name stays for the whole process. A later call with the same name
  // but other actions changes nothing, so a different set of actions needs a new class name.
  if (objc::getClass(name) != nullptr) return;
  objc::defineClass(
      {.name = name, .superclass = superclass, .setup = [=](objc::Class& cls) {
         // The method bodies below outlive this call, so each captures its own copy of the text
         // and not the pointer.
         const std::string label = name;
         for (const char* action : actions) {
           // The line is built from the selector received: paneOnly: sent to the pane gives
           // "ProxyTestPane paneOnly:".
           objc::addMethod(&cls, objc::sel(action), objc::imp([label](objc::Object&, SEL cmd, Id) {
             received().push_back(label + " " + cmd.name());
           }));
         }
         // Returns a long, which is the "l" in the signature "l@:" that the tests expect.
         objc::addMethod(&cls, objc::sel("answer"),
                         objc::imp([](objc::Object&, SEL) { return 42L; }));
         // Without the two-argument method a class cannot take key presses from the proxy, which
         // then has to let them travel on.
         if (!proxyKeys) return;
         objc::addMethod(&cls, objc::sel("keyDown:proxyResponder:"),
                         objc::imp([label](objc::Object&, SEL, Id event, Id proxy) {
                           // The suffix appears only when the second argument really is a proxy
                           // object, so the expected line also checks what was passed along.
                           received().push_back(
                               label + " key " + ui::as<ui::Event>(event)->characters() +
                               (ui::as<qv::sidebar::ResponderProxy>(proxy) ? " via proxy" : ""));
                         }));
       }});
}

// Has the same name as the class under test, which is why that one is written with its namespace
// throughout. The sidebar and the pane are never linked into the responder chain, so messages sent
// along it reach them through the proxy alone.
class ResponderProxy : public qvtest::MainThreadTest {
 protected:
  void SetUp() override {
    MainThreadTest::SetUp();
    defineResponder("ProxyTestSidebar", {"shared:", "sidebarOnly:"}, false);
    defineResponder("ProxyTestPane", {"shared:", "paneOnly:"}, true);
    defineResponder("ProxyTestViewer", {}, false);
    // Takes the plain keyDown:, recorded as "ProxyTestAfter keyDown:", which shows that a key
    // press left the proxy in its ordinary form.
    defineResponder("ProxyTestAfter", {"afterOnly:", "keyDown:"}, false);
    defineResponder("ProxyTestPlain", {"sidebarOnly:"}, false, "NSObject");
    received().clear();
    sidebar = objc::make(objc::getClass("ProxyTestSidebar"));
    pane = objc::make(objc::getClass("ProxyTestPane"));
    viewer = objc::make(objc::getClass("ProxyTestViewer"));
    after = objc::make(objc::getClass("ProxyTestAfter"));
    proxy = qv::sidebar::ResponderProxy::make();
    ASSERT_TRUE(proxy);
    // The chain starts as viewer, then after. Splicing the proxy in between must keep that second
    // link.
    ui::setNextResponder(viewer, after);
  }

  // These members keep the responders alive during a test; being in the proxy's list does not.
  Id sidebar, pane, viewer, after;
  std::shared_ptr<qv::sidebar::ResponderProxy> proxy;
};

struct Routing {
  const char* name;
  bool withPane;
  // What is sent along the chain from the viewer (after splicing the proxy after it).
  std::function<bool(const Id& viewer)> send;
  const char* expected;  // the result, then what received it
};

// The sidebar is in the proxy for each row. The key press rows return true themselves, so their
// leading 1 says nothing about the outcome and the receiver after it is what counts.
const Routing kRoutes[] = {
    {"an action both implement goes to the sidebar", true,
     [](const Id& v) { return ui::tryToPerform(v, objc::sel("shared:"), nullptr); },
     "1 ProxyTestSidebar shared:"},
    {"an action only the pane implements reaches the pane", true,
     [](const Id& v) { return ui::tryToPerform(v, objc::sel("paneOnly:"), nullptr); },
     "1 ProxyTestPane paneOnly:"},
    {"without the pane its actions are not claimed and travel on", false,
     [](const Id& v) { return ui::tryToPerform(v, objc::sel("paneOnly:"), nullptr); }, "0"},
    {"an action nobody proxied implements travels on past the proxy", true,
     [](const Id& v) { return ui::tryToPerform(v, objc::sel("afterOnly:"), nullptr); },
     "1 ProxyTestAfter afterOnly:"},
    {"a key press goes to the pane in the proxy's form", true,
     [](const Id& v) {
       ui::keyDown(v, ui::Event::keyDown("j"));
       return true;
     },
     "1 ProxyTestPane key j via proxy"},
    {"a key press nobody proxied takes travels on unchanged", false,
     [](const Id& v) {
       ui::keyDown(v, ui::Event::keyDown("j"));
       return true;
     },
     "1 ProxyTestAfter keyDown:"},
};

class ProxyRouting : public ResponderProxy, public ::testing::WithParamInterface<Routing> {};

TEST_P(ProxyRouting, Routes) {
  const Routing& r = GetParam();
  // Added before the pane, which is what gives the sidebar precedence for shared:, the action both
  // implement.
  proxy->addProxyResponder(sidebar);
  if (r.withPane) proxy->addProxyResponder(pane);
  proxy->insertIntoResponderChainAfter(viewer);
  // Result and receivers are compared as one text, so a message delivered to two responders fails
  // as surely as one sent to the wrong place.
  std::string seen = r.send(viewer) ? "1" : "0";
  for (const auto& line : received())
    seen += " " + line;
  EXPECT_EQ(seen, r.expected);
}

// Tests are named route0, route1 and so on, because the sentences in the table contain spaces,
// which a test name may not.
INSTANTIATE_TEST_SUITE_P(Sidebar, ProxyRouting, ::testing::ValuesIn(kRoutes),
                         [](const auto& param) { return "route" + std::to_string(param.index); });

TEST_F(ResponderProxy, ClaimsOnlyWhatItsRespondersImplement) {
  // Not a responder itself, so it has no keyDown: of its own.
  const Id plain = objc::make(objc::getClass("ProxyTestPlain"));
  proxy->addProxyResponder(plain);
  EXPECT_FALSE(ui::respondsTo(proxy, objc::sel("keyDown:"))) << "although it handles key presses";
  EXPECT_FALSE(ui::respondsTo(proxy, objc::sel("addProxyResponder:")));
  EXPECT_TRUE(ui::respondsTo(proxy, objc::sel("sidebarOnly:")));
  // The type text reads: returns long, takes the receiver and the selector. A selector that no
  // responder implements gives an empty text.
  EXPECT_EQ(objc::send<std::string>(proxy, "methodSignatureForSelector:", objc::sel("answer")),
            "l@:");
  EXPECT_EQ(objc::send<std::string>(proxy, "methodSignatureForSelector:", objc::sel("nothing:")),
            "");
  EXPECT_EQ(objc::send<long>(proxy, "answer"), 42) << "a forwarded result reaches the sender";

  // A forwarded send of other types than the responder's method takes is refused, not run.
  std::vector<std::string> lines;
  // The sink writes to a local vector, so it must be put back before that vector goes out of
  // scope.
  const auto previous =
      objc::setLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
  // The method returns long but int is asked for. The sender gets 0, not 42, and one log line
  // quotes the real signature.
  EXPECT_EQ(objc::send<int>(proxy, "answer"), 0);
  // Restored ahead of the checks, because a failing ASSERT leaves the test at once and would leave
  // the sink pointing at a dead vector.
  objc::setLogSink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("l@:"), std::string::npos) << lines[0];
}

TEST_F(ResponderProxy, ListOperationsKeepEachResponderOnce) {
  // Each name is followed by a space, so one comparison covers members, order and repeats.
  const auto names = [&] {
    std::string text;
    for (const Id& r : proxy->proxyResponders())
      text += objc::className(r.get()) + " ";
    return text;
  };
  proxy->addProxyResponder(sidebar);
  proxy->addProxyResponder(sidebar);
  proxy->addProxyResponder(nullptr);
  EXPECT_EQ(names(), "ProxyTestSidebar ");
  // The viewer is not in the list yet, so there is no place to insert after and the pane is not
  // added at all.
  proxy->insertProxyResponder(pane, viewer);
  EXPECT_EQ(names(), "ProxyTestSidebar ") << "after a responder that is not there";
  proxy->insertProxyResponder(pane, sidebar);
  proxy->insertProxyResponder(viewer, sidebar);
  // The pane is already listed, so it neither repeats nor moves. Before this call the order is
  // sidebar, viewer, pane; moving it would have given sidebar, pane, viewer.
  proxy->insertProxyResponder(pane, sidebar);
  EXPECT_EQ(names(), "ProxyTestSidebar ProxyTestViewer ProxyTestPane ");
  // Removing a responder that is not listed, or null, leaves the list as it was.
  proxy->removeProxyResponder(after);
  proxy->removeProxyResponder(nullptr);
  proxy->removeProxyResponder(viewer);
  EXPECT_EQ(names(), "ProxyTestSidebar ProxyTestPane ");
}

TEST_F(ResponderProxy, AResponderThatGoesAwayLeavesTheList) {
  Id gone = objc::make(objc::getClass("ProxyTestPane"));
  proxy->addProxyResponder(sidebar);
  proxy->addProxyResponder(gone);
  // Drops the last strong reference. The proxy must not hold one of its own, or the pane would
  // stay listed and paneOnly: would still be claimed.
  gone.reset();
  EXPECT_EQ(proxy->proxyResponders(), std::vector<Id>{sidebar});
  EXPECT_FALSE(ui::respondsTo(proxy, objc::sel("paneOnly:")));
}

TEST_F(ResponderProxy, SplicingTwiceOrElsewhereKeepsTheProxyInTheChainOnce) {
  proxy->insertIntoResponderChainAfter(viewer);
  // A second splice at the same place must not take the proxy as its own next responder, which
  // would make the chain a loop.
  proxy->insertIntoResponderChainAfter(viewer);
  EXPECT_EQ(ui::nextResponder(viewer), Id(proxy));
  EXPECT_EQ(ui::nextResponder(proxy), after);

  // Moving it after another responder restores the old link.
  const Id other = objc::make(objc::getClass("ProxyTestSidebar"));
  proxy->insertIntoResponderChainAfter(other);
  EXPECT_EQ(ui::nextResponder(viewer), after);
  EXPECT_EQ(ui::nextResponder(other), Id(proxy));
  // The new neighbour had no next responder, so the proxy must end the chain here and not keep its
  // old link to after.
  EXPECT_EQ(ui::nextResponder(proxy), nullptr);
}

TEST_F(ResponderProxy, AnUnclaimedMessageIsReportedNotRun) {
  std::vector<std::string> lines;
  const auto previous =
      objc::setLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
  // The pane implements this action but was never added to the proxy, so nothing may run and one
  // log line names the selector.
  objc::send<void(Id)>(proxy, "paneOnly:", Id());
  objc::setLogSink(previous);
  EXPECT_TRUE(received().empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("paneOnly:"), std::string::npos) << lines[0];
}

}  // namespace

namespace {

TEST(ResponderChainText, StartsAtTheWindowsFirstResponderAndMarksTheReceiver) {
  const auto window = ui::Window::make({0, 0, 300, 200});
  const auto content = window->contentView();
  const auto field = ui::TextField::make("typed", {0, 0, 100, 20});
  content->addSubview(field);
  // The text starts at the first responder, so the expectation below makes sense only if the field
  // really became it.
  ASSERT_TRUE(window->makeFirstResponder(field));
  // The walk goes from field to content view to window. The receiver stands between asterisks and
  // the others are padded with spaces to the same width.
  EXPECT_EQ(qv::sidebar::responderChainText(content), "   " + field->description() + "  \n **" +
                                                          content->description() + "**\n   " +
                                                          window->description() + "  \n");
}

TEST(ResponderChainText, WithoutAWindowStartsAtTheReceiver) {
  // With no window and no next responder, the text is the notice followed by the receiver alone.
  const Id lone = objc::make(objc::getClass(ui::kResponderClass));
  EXPECT_EQ(qv::sidebar::responderChainText(lone),
            "Can't get back path - starting with receiver:\n **" + lone->description() + "**\n");
}

TEST(ResponderChainText, AChainThatLoopsIsShownOnce) {
  const Id first = objc::make(objc::getClass(ui::kResponderClass));
  const Id second = objc::make(objc::getClass(ui::kResponderClass));
  ui::setNextResponder(first, second);
  // Closes the ring of two. A walk that did not notice responders it had already shown would never
  // end.
  ui::setNextResponder(second, first);
  const std::string text = qv::sidebar::responderChainText(first);
  // Three line ends: one for the notice that there is no window to start from, and one for each of
  // the two responders.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

}  // namespace
