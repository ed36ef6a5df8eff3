/*
 * Asks the user for a description in a sheet and hands it to the helper script.
 * runDebugInfoScriptUsingView makes a sheet object, registers an observer for its notification,
 * stores both in a shared list and then shows the sheet. A button ends the sheet through
 * closeSheet, which copies the text first; the completion handler then either posts the
 * notification, whose observer starts the script, or drops the road. The list keeps the sheet
 * object alive between these callbacks, since the handler holds it weakly. It has no lock, so all
 * of this belongs on the main thread.
 */
#include "plugin/core/preferences/debug_reason_sheet.h"

#include <list>

#include "logging/log.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/object_factory.h"
#include "platform/appkit/sheet.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/user_script_task.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/utilities/helper_script.h"

namespace qv::core {
namespace {

using objc::Id;
using objc::SEL;

constexpr const char* kInterface = "ODRDebugReasonSheet";

void addSheetMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("problemText", objc::imp([](DebugReasonSheet& self, SEL) { return self.problemText(); }));
  add("setProblemText:", objc::imp([](DebugReasonSheet& self, SEL, std::string text) {
        self.setProblemText(std::move(text));
      }));
  add("sheet", objc::imp([](DebugReasonSheet& self, SEL) -> Id { return self.sheet(); }));
  add("setSheet:", objc::imp([](DebugReasonSheet& self, SEL, Id sheet) {
        self.setSheet(std::dynamic_pointer_cast<ui::Window>(sheet));
      }));
  add("parentWindow",
      objc::imp([](DebugReasonSheet& self, SEL) -> Id { return self.parentWindow(); }));
  add("showSheetInWindow:", objc::imp([](DebugReasonSheet& self, SEL, Id window) {
        self.showSheetInWindow(std::dynamic_pointer_cast<ui::Window>(window));
      }));
  add("closeSheet:",
      objc::imp([](DebugReasonSheet& self, SEL, Id sender) { self.closeSheet(sender); }));
  add("awakeFromNib", objc::imp([](DebugReasonSheet&, SEL) {}));
}

const objc::ClassRegistrar kSheetRegistrar{{.name = kDebugReasonSheetClassName,
                                            .factory = objc::instanceFactory<DebugReasonSheet>(),
                                            .setup = &addSheetMethods}};

// The interface is built in code with the sheet object as owner. The names and tags used here are
// a contract with the rest: "closeSheet:" must be a method of the runtime class and "sheet" one of
// its outlets.
void buildSheet(ui::InterfaceBuilder& builder) {
  const Id& owner = builder.owner();
  auto window = ui::Window::make({0, 0, 480, 260});
  window->setTitle("Send Debug Information");
  auto content = ui::View::make({0, 0, 480, 238});
  content->addSubview(ui::TextField::label("What went wrong?", {20, 200, 440, 20}));
  auto text = ui::TextField::make("", {20, 60, 440, 130});
  text->setIdentifier("problemText");
  content->addSubview(text);
  auto send = ui::Button::make("Send", objc::sel("closeSheet:"), owner, {360, 16, 100, 24});
  // The tag becomes the sheet's return code in closeSheet: 0 sends, and the other button's 1
  // cancels.
  send->setTag(0);
  auto cancel = ui::Button::make("Cancel", objc::sel("closeSheet:"), owner, {250, 16, 100, 24});
  cancel->setTag(1);
  content->addSubview(cancel);
  content->addSubview(send);
  window->setContentView(content);
  // The owner gets the field only weakly; the window's view tree is what keeps it alive.
  if (const auto sheet = std::dynamic_pointer_cast<DebugReasonSheet>(owner)) sheet->bindText(text);
  builder.setTopLevel(window);
  // This connection fills sheet_ through setSheet:, which showSheetInWindow tests right after
  // loading.
  builder.connect("sheet", window);
}

const ui::InterfaceRegistrar kSheetInterface{kInterface, &buildSheet};

// The roads under way: each keeps its sheet object and its observer until it is handled.
struct Road {
  // The strong reference that outlives runDebugInfoScriptUsingView, whose own pointer is gone as
  // soon as the sheet has been shown.
  std::shared_ptr<DebugReasonSheet> sheet;
  ns::ObserverToken observer;
};
std::list<Road>& roads() {
  static std::list<Road> underWay;
  return underWay;
}

// On a later turn: the road may end from inside its own sheet's or observer's call.
void endRoad(const DebugReasonSheet* sheet) {
  // The pointer is only compared with the list's entries and not dereferenced, so a road that is
  // already gone simply matches nothing.
  ns::Queue::main().async([sheet] {
    roads().remove_if([sheet](const Road& road) { return road.sheet.get() == sheet; });
  });
}

// The failure is logged at once, but the alert waits for the main queue. By then the view may be
// gone or out of its window, so it is held weakly and looked up again; in that case the log line
// is all that remains.
void showError(const std::weak_ptr<ui::View>& view, const ns::ErrorValue& error) {
  ns::logLine("Sending the debug information failed: " + error.description());
  ns::Queue::main().async([view, error] {
    const auto shown = view.lock();
    if (!shown || !shown->window()) return;
    auto alert = ui::Alert::make();
    alert->setMessageText(error.localizedDescription());
    alert->addButton("OK");
    alert->run({});
  });
}

}  // namespace

std::shared_ptr<DebugReasonSheet> DebugReasonSheet::make() {
  return ui::makeObject<DebugReasonSheet>(kDebugReasonSheetClassName);
}

// Loads the interface at the first call and reuses the window afterwards. When loading fails, the
// parent is still recorded and nothing is shown.
void DebugReasonSheet::showSheetInWindow(const std::shared_ptr<ui::Window>& window) {
  if (!sheet_) {
    const auto loaded = ui::loadInterface(kInterface, self());
    if (!loaded) ns::logLine("The debug-reason sheet could not be loaded: " + loaded.error());
  }
  parent_ = window;
  if (!sheet_) return;
  // The completion handler is handed to the sheet machinery, so it takes a weak reference and does
  // nothing when the object has gone.
  const std::weak_ptr<DebugReasonSheet> weak = std::static_pointer_cast<DebugReasonSheet>(self());
  const bool shown = ui::beginSheet(sheet_, window, [weak](long code) {
    const auto self = weak.lock();
    if (!self) return;
    if (code == 0) {
      // The road is not ended here, because its observer still has to read the text from this
      // object; the observer ends it when done.
      ns::NotificationCenter::defaultCenter().post(kDebugReasonGivenNotification, self);
    } else {
      endRoad(self.get());
    }
  });
  if (!shown) ns::logLine("The debug-reason sheet could not be shown");
}

// Both buttons arrive here. A sender that is no control counts as a cancel, because its code is
// then 1.
void DebugReasonSheet::closeSheet(const Id& sender) {
  const auto control = std::dynamic_pointer_cast<ui::Control>(sender);
  // The text has to be copied before endSheet, since the handler for code 0 leads to the observer
  // that reads problemText().
  if (const auto field = textField_.lock()) problemText_ = field->stringValue();
  if (!sheet_) return;
  sheet_->orderOut();
  ui::endSheet(*sheet_, control ? control->tag() : 1);
}

void runDebugInfoScriptUsingView(const std::shared_ptr<ui::View>& view) {
  if (!view) {
    QVL_LOG_ERROR("%@", std::string("Internal inconsistency: You must pass a view to "
                                    "runDebugInfoScriptUsingView:"));
    return;
  }
  auto sheet = DebugReasonSheet::make();
  if (!sheet) return;
  const std::weak_ptr<ui::View> weakView = view;
  // The observer identifies its road by this bare pointer and so adds no owner of its own.
  const DebugReasonSheet* key = sheet.get();
  auto observer = ns::NotificationCenter::defaultCenter().addObserver(
      kDebugReasonGivenNotification, sheet, ns::Queue::main(),
      [weakView, key](const ns::Notification& n) {
        const auto given = std::dynamic_pointer_cast<DebugReasonSheet>(n.object);
        if (!given) return;
        const auto bundle = pluginBundle();
        const ns::Value* name =
            bundle ? bundle->objectForInfoDictionaryKey("CFBundleName") : nullptr;
        // Without a bundle, or with a name that is no string, the title ends after "for ".
        const std::string title =
            "Debug information for " +
            (name && name->as<std::string>() ? *name->as<std::string>() : std::string());
        const std::string description = given->problemText();
        const auto script = helperScriptURL();
        // The error_code form makes a missing or unreadable file count as "no regular file"
        // instead of throwing.
        std::error_code error;
        if (script && std::filesystem::is_regular_file(*script, error) &&
            scriptLiesIn(*script, script->parent_path())) {
          if (auto task = ns::UserScriptTask::make(*script)) {
            (*task)->execute({"-debug", title, description},
                             [weakView](std::optional<ns::ErrorValue> failed) {
                               if (failed) showError(weakView, *failed);
                             });
          }
        }
        // Reached whether or not a script was started. A running script does not need the road:
        // its callback holds nothing but the weak view.
        endRoad(key);
      });
  // The road is stored before the sheet is shown, so endRoad finds an entry to remove however
  // early the sheet ends.
  roads().push_back({sheet, std::move(observer)});
  sheet->showSheetInWindow(view->window());
}

}  // namespace qv::core
