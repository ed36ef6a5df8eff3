// Routing along the responder chain: actions without a target, key presses and key equivalents,
// and menu validation, all through one window whose chain is
//   field → pane view → pane controller → content view → window → window controller,
// with a window delegate after it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/control.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_controller.h"

namespace {

using objc::Id;
using objc::SEL;

// Shared by all the scene's classes, whose methods cannot reach the Scene object. Each new Scene
// empties it.
std::vector<std::string>& received() {
  static std::vector<std::string> log;
  return log;
}

// Puts "; " between entries and not before the first, so {"a", "b"} gives "a; b" and an empty log
// gives an empty string.
std::string joined() {
  std::string text;
  for (const auto& entry : received())
    text += (text.empty() ? "" : "; ") + entry;
  return text;
}

// The closure lives as long as the class, so it owns copies of the role and the action name. Each
// call adds one entry, such as "field shared:".
void addAction(objc::Class* cls, const char* action, std::string role) {
  objc::addMethod(cls, objc::sel(action),
                  objc::imp([role, name = std::string(action)](objc::Object&, SEL, Id) {
                    received().push_back(role + " " + name);
                  }));
}

// The runtime classes of the scene, defined once: which role implements which action.
struct SceneClasses {
  SceneClasses() {
    // The superclass is given by name. Apart from the proxy, the view and the two controllers get
    // ordinary toolkit behaviour from it and add just the methods written below.
    auto define = [](const char* name, const char* superclass) {
      return objc::defineClass({.name = name, .superclass = superclass});
    };
    objc::Class* field = define("RouteField", ui::kTextFieldClass);
    addAction(field, "fieldOnly:", "field");
    // The window controller implements this action too, further along the chain, so the log shows
    // which of the two was reached.
    addAction(field, "shared:", "field");

    objc::Class* pane = define("RoutePaneController", ui::kViewControllerClass);
    addAction(pane, "paneOnly:", "pane");
    // Of the scene's own classes, this is the one that records key presses. A press that reaches
    // the end of the chain without passing the pane controller leaves no entry.
    objc::addMethod(
        pane, objc::sel("keyDown:"), objc::imp([](objc::Object&, SEL, Id event) {
          received().push_back("pane keyDown " + ui::as<ui::Event>(event)->characters());
        }));

    objc::Class* window = define("RouteWindow", ui::kWindowClass);
    addAction(window, "windowOnly:", "window");

    objc::Class* controller = define("RouteWindowController", ui::kWindowControllerClass);
    addAction(controller, "controllerOnly:", "controller");
    addAction(controller, "shared:", "controller");
    // Enables only items with a non-zero tag.
    objc::addMethod(
        controller, objc::sel("validateMenuItem:"),
        objc::imp([](objc::Object&, SEL, Id item) { return objc::send<long>(item, "tag") != 0; }));

    objc::Class* delegate = define("RouteDelegate", "NSObject");
    addAction(delegate, "delegateOnly:", "delegate");

    // Never linked into the chain, so its action can be reached by naming it as the target but not
    // by routing.
    objc::Class* outsider = define("RouteOutsider", "NSObject");
    addAction(outsider, "outsiderOnly:", "outsider");

    // Answers for an action it does not implement and forwards it: routing must ask
    // respondsToSelector: rather than read the method list.
    objc::Class* proxy = define("RouteProxy", ui::kResponderClass);
    // Says yes to "proxied:" alone, although no such method is added. Sending it therefore ends in
    // forwardInvocation: below, which records the selector.
    objc::addMethod(
        proxy, objc::sel("respondsToSelector:"),
        objc::imp([](objc::Object&, SEL, SEL asked) { return asked == objc::sel("proxied:"); }));
    objc::addMethod(proxy, objc::sel("forwardInvocation:"),
                    objc::imp([](objc::Object&, SEL, Id invocation) {
                      received().push_back("proxy forwarded " +
                                           ui::as<objc::Invocation>(invocation)->selector().name());
                    }));

    // Takes Command-H as its own key equivalent.
    objc::Class* hotkey = define("RouteHotkeyView", ui::kViewClass);
    // Returning false for other keys lets the press go on to the menu. Returning true ends the
    // search, so a menu item with the same key is not performed.
    objc::addMethod(hotkey, objc::sel("performKeyEquivalent:"),
                    objc::imp([](objc::Object&, SEL, Id event) {
                      if (ui::as<ui::Event>(event)->charactersIgnoringModifiers() != "h") {
                        return false;
                      }
                      received().push_back("hotkey view h");
                      return true;
                    }));
  }
};

struct Scene {
  // Builds window, controllers, pane and field, links them, and gives the field the focus. Passing
  // false leaves view controllers out of the chain.
  explicit Scene(bool controllersJoinChain = true) {
    // Static, so the runtime classes are defined by the first Scene and reused by the later ones,
    // while the log is cleared each time.
    static const SceneClasses classes;
    received().clear();
    ui::setViewControllersJoinResponderChain(controllersJoinChain);
    window = ui::Window::make({0, 0, 600, 400}, {}, "RouteWindow");
    controller = ui::WindowController::make(window, "RouteWindowController");
    delegate = objc::make(objc::getClass("RouteDelegate"));
    outsider = objc::make(objc::getClass("RouteOutsider"));
    window->setDelegate(delegate);

    // The empty interface name means there is nothing to build from, so the view is supplied by
    // hand on the next line.
    pane = ui::ViewController::make("", "RoutePaneController");
    pane->setView(ui::View::make({0, 0, 300, 300}));
    window->contentView()->addSubview(pane->view());
    field = ui::TextField::make("", {10, 10, 100, 20}, "RouteField");
    pane->view()->addSubview(field);
    // A sibling of the pane's view, so it is not on the chain from the field. It can still be
    // offered key equivalents, which are passed through the view tree.
    window->contentView()->addSubview(ui::makeView<ui::View>("RouteHotkeyView"));

    // Spliced in after the window controller.
    proxy = objc::make(objc::getClass("RouteProxy"));
    // The proxy has to take over the controller's old successor before the controller is pointed
    // at the proxy. In the other order the proxy would become its own successor and the chain
    // would loop.
    ui::setNextResponder(proxy, ui::nextResponder(controller));
    ui::setNextResponder(controller, proxy);

    menu = ui::Menu::make("Main");
    ui::Application::shared().setMainMenu(menu);
    // The window is shown and the field focused last, when all links exist, so every routing case
    // starts from the field.
    controller->showWindow();
    EXPECT_TRUE(window->makeFirstResponder(field));
  }
  // The main menu and the chain setting belong to the whole program, so they are reset here.
  // Otherwise a case that passes false would change the scenes of other tests.
  ~Scene() {
    ui::Application::shared().setMainMenu(nullptr);
    ui::setViewControllersJoinResponderChain(true);
  }

  // The action name also serves as the title. The tag decides whether the window controller
  // validates the item, a null target leaves the receiver to the chain, and an empty key gives no
  // key equivalent.
  std::shared_ptr<ui::MenuItem> item(const char* action, long tag = 0, Id target = nullptr,
                                     std::string key = {}) {
    auto added = menu->addItem(action, objc::sel(action), std::move(key));
    added->setTag(tag);
    added->setTarget(target);
    return added;
  }

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::WindowController> controller;
  std::shared_ptr<ui::ViewController> pane;
  std::shared_ptr<ui::TextField> field;
  std::shared_ptr<ui::Menu> menu;
  Id delegate;
  Id outsider;
  Id proxy;
};

// A null target asks the application to find the receiver along the chain. The result says whether
// one was found.
bool sendNil(const char* action) {
  return ui::Application::shared().sendAction(objc::sel(action), nullptr, nullptr);
}

// The enabled state is worked out by update(), so it has to run before the state is read.
std::string enabled(const std::shared_ptr<ui::MenuItem>& item) {
  item->menu()->update();
  return item->isEnabled() ? "enabled" : "disabled";
}

TEST(ResponderChain, Routing) {
  struct Case {
    const char* name;
    std::function<std::string(Scene&)> act;
    // The text returned by act, then the log after "; ". An accepted action reads "1; field
    // fieldOnly:", and a refused one is a bare "0" because nothing was logged.
    std::string expected;
    // Rows that leave this out run with view controllers in the chain. Two rows pass false to show
    // what is lost without them.
    bool controllersJoinChain = true;
  };
  const Case cases[] = {
      // Actions without a target go to the first responder along the chain that implements them.
      {"first responder itself", [](Scene&) { return std::to_string(sendNil("fieldOnly:")); },
       "1; field fieldOnly:"},
      {"nearest of two", [](Scene&) { return std::to_string(sendNil("shared:")); },
       "1; field shared:"},
      {"view controller in the chain", [](Scene&) { return std::to_string(sendNil("paneOnly:")); },
       "1; pane paneOnly:"},
      {"window", [](Scene&) { return std::to_string(sendNil("windowOnly:")); },
       "1; window windowOnly:"},
      {"window controller", [](Scene&) { return std::to_string(sendNil("controllerOnly:")); },
       "1; controller controllerOnly:"},
      {"window delegate last", [](Scene&) { return std::to_string(sendNil("delegateOnly:")); },
       "1; delegate delegateOnly:"},
      {"forwarding responder that claims it",
       [](Scene&) { return std::to_string(sendNil("proxied:")); }, "1; proxy forwarded proxied:"},
      {"nobody", [](Scene&) { return std::to_string(sendNil("outsiderOnly:")); }, "0"},
      {"explicit target outside the chain",
       [](Scene& s) {
         return std::to_string(
             ui::Application::shared().sendAction(objc::sel("outsiderOnly:"), s.outsider, nullptr));
       },
       "1; outsider outsiderOnly:"},
      {"explicit target that does not implement it",
       [](Scene& s) {
         // An explicit target is the sole candidate. The focused field implements this action, but
         // the search does not fall back to it.
         return std::to_string(
             ui::Application::shared().sendAction(objc::sel("fieldOnly:"), s.outsider, nullptr));
       },
       "0"},
      {"try to perform from the field",
       [](Scene& s) {
         // Starts at the responder it is given instead of asking the application, then walks on
         // from the field to the window controller.
         return std::to_string(ui::tryToPerform(s.field, objc::sel("controllerOnly:"), nullptr));
       },
       "1; controller controllerOnly:"},
      {"controller left out of the chain",
       [](Scene&) { return std::to_string(sendNil("paneOnly:")); }, "0", false},

      // Key presses go to the first responder and travel on until one takes them.
      {"key press reaches the pane controller",
       [](Scene& s) {
         s.window->sendEvent(ui::Event::keyDown("a"));
         return std::string("sent");
       },
       "sent; pane keyDown a"},
      {"key press with no taker is dropped",
       [](Scene& s) {
         // With the pane controller out of the chain no recording responder sees the press, so the
         // log stays empty and the result is just "sent".
         s.window->sendEvent(ui::Event::keyDown("a"));
         return std::string("sent");
       },
       "sent", false},
      {"key equivalent of a menu item",
       [](Scene& s) {
         // Tag 1 gets the item past the controller's validation. Pressing Command-K then performs
         // it, and the pane controller sees no keyDown.
         s.item("controllerOnly:", 1, nullptr, "k");
         s.window->sendEvent(ui::Event::keyDown("k", ui::modifier::kCommand));
         return std::string("sent");
       },
       "sent; controller controllerOnly:"},
      {"key equivalent taken by a view before the menu",
       [](Scene& s) {
         // Both the item and the hotkey view want Command-H. The log holds the view's entry alone,
         // so views are asked before the menu.
         s.item("controllerOnly:", 1, nullptr, "h");
         s.window->sendEvent(ui::Event::keyDown("h", ui::modifier::kCommand));
         return std::string("sent");
       },
       "sent; hotkey view h"},
      {"key equivalent of a disabled item falls through to keyDown",
       [](Scene& s) {
         // Tag 0 makes the controller refuse the item. The press is then not used up and travels
         // on as an ordinary keyDown to the pane controller.
         s.item("controllerOnly:", 0, nullptr, "k");
         s.window->sendEvent(ui::Event::keyDown("k", ui::modifier::kCommand));
         return std::string("sent");
       },
       "sent; pane keyDown k"},
      {"key equivalent needs its modifiers",
       [](Scene& s) {
         // No modifier mask is set on the item. The earlier row shows that Command alone matches
         // it, and here the added Shift makes it miss.
         s.item("controllerOnly:", 1, nullptr, "k");
         s.window->sendEvent(
             ui::Event::keyDown("k", ui::modifier::kCommand | ui::modifier::kShift));
         return std::string("sent");
       },
       "sent; pane keyDown k"},

      // Menu validation asks the target, or the responder along the chain that would receive the
      // action.
      // The field receives "shared:" and does not validate, so the controller's refusal of tag 0
      // is never asked.
      {"the receiver in the chain is asked, not a later responder",
       [](Scene& s) { return enabled(s.item("shared:", 0)); }, "enabled"},
      {"receiver's validateMenuItem: decides",
       [](Scene& s) {
         // Two items with the same action and receiver differ in their tags: 0 is refused and 7 is
         // accepted, so validation is asked per item.
         return enabled(s.item("controllerOnly:", 0)) + " " + enabled(s.item("controllerOnly:", 7));
       },
       "disabled enabled"},
      {"nobody to receive it", [](Scene& s) { return enabled(s.item("outsiderOnly:")); },
       "disabled"},
      {"explicit target", [](Scene& s) { return enabled(s.item("outsiderOnly:", 0, s.outsider)); },
       "enabled"},
      {"explicit target that does not implement it",
       [](Scene& s) { return enabled(s.item("fieldOnly:", 0, s.outsider)); }, "disabled"},
      {"performing a validated item",
       [](Scene& s) { return std::to_string(s.item("controllerOnly:", 3)->perform()); },
       "1; controller controllerOnly:"},
      {"performing a refused item",
       [](Scene& s) { return std::to_string(s.item("controllerOnly:", 0)->perform()); }, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene for each row, so menu items, focus and log entries do not carry over to the
    // next.
    Scene scene(c.controllersJoinChain);
    std::string observed = c.act(scene);
    // The log is read after the action has run. An empty log adds nothing, not even the separator.
    if (!received().empty()) observed += "; " + joined();
    EXPECT_EQ(observed, c.expected);
  }
}

// Checks the links themselves, where the test above checks what travels along them. The order is
// the one given at the top, with the proxy after the window controller.
TEST(ResponderChain, LinksFollowTheTreeAndTheControllers) {
  Scene scene;
  EXPECT_EQ(ui::nextResponder(scene.field), scene.pane->view());
  EXPECT_EQ(ui::nextResponder(scene.pane->view()), scene.pane);
  EXPECT_EQ(ui::nextResponder(scene.pane), scene.window->contentView());
  EXPECT_EQ(ui::nextResponder(scene.window->contentView()), scene.window);
  EXPECT_EQ(ui::nextResponder(scene.window), scene.controller);
  EXPECT_EQ(ui::nextResponder(scene.controller), scene.proxy);

  // Moving the controller's view keeps the controller between the view and its new superview.
  auto elsewhere = ui::View::make();
  scene.window->contentView()->addSubview(elsewhere);
  // Adding the view elsewhere takes it from its old superview. The controller's next responder has
  // to be relinked to the new one, or actions would still go to the content view.
  elsewhere->addSubview(scene.pane->view());
  EXPECT_EQ(ui::nextResponder(scene.pane->view()), scene.pane);
  EXPECT_EQ(ui::nextResponder(scene.pane), elsewhere);
  EXPECT_EQ(scene.window->firstResponder(), scene.field) << "moving within the window keeps focus";

  // Taking a view out of the window gives the first responder role back to the window.
  elsewhere->removeFromSuperview();
  // The field sits two levels below the view that was removed, so the window has to notice that
  // its first responder left with an ancestor.
  EXPECT_EQ(scene.window->firstResponder(), scene.window);
}

TEST(ResponderChain, FirstResponderMustAccept) {
  Scene scene;
  auto plain = ui::View::make();
  scene.window->contentView()->addSubview(plain);
  EXPECT_FALSE(scene.window->makeFirstResponder(plain)) << "a plain view does not accept";
  // The refused attempt is not free of effect: the field had the focus before it and has lost it,
  // and the window holds the role itself.
  EXPECT_EQ(scene.window->firstResponder(), scene.window);

  // A text field accepts the role while it is editable. The refusal and the later success go
  // through the runtime message, which must follow the same rule as the C++ method.
  scene.field->setEditable(false);
  EXPECT_FALSE(objc::send<bool>(scene.window, "makeFirstResponder:", objc::Id(scene.field)));
  scene.field->setEditable(true);
  EXPECT_TRUE(objc::send<bool>(scene.window, "makeFirstResponder:", objc::Id(scene.field)));
  EXPECT_EQ(objc::send<Id>(scene.window, "firstResponder"), scene.field);
  // Passing null is a valid way to clear the focus. It succeeds and the window becomes its own
  // first responder.
  EXPECT_TRUE(scene.window->makeFirstResponder(nullptr));
  EXPECT_EQ(scene.window->firstResponder(), scene.window);
}

}  // namespace
