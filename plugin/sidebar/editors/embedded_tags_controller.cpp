/*
 * Turns the tag editor into a picker that writes the ticks to a person's tag list instead of
 * saving them to the CRM. Once the interface is loaded, awakeFromNib points the buttons at the
 * picker and viewDidLoad sets the title and asks for the categories. viewWillAppear makes sure the
 * person has a list before it starts the editor's viewWillShow. Add and Cancel both end in
 * controllerFinishedWithResult:, which only posts the notification and leaves the closing of the
 * sheet to whoever listens.
 */
#include "plugin/sidebar/editors/embedded_tags_controller.h"

#include <algorithm>

#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Picker = EmbeddedTagsController;

void addPickerMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  objc::Class* const base = cls.superclass();
  add("viewDidLoad", objc::imp([](Picker& self, SEL) { self.viewDidLoad(); }));
  add("viewWillAppear", objc::imp([](Picker& self, SEL) { self.viewWillAppear(); }));
  add("viewWillDisappear", objc::imp([](Picker& self, SEL) { self.viewWillDisappear(); }));
  // The inherited validation writes its own title on Add, so the picker's title has to be set
  // after it.
  add("validateAddButton", objc::imp([base](Picker& self, SEL cmd) {
        objc::sendSuper<void>(&self, base, cmd);
        self.titleAddButton();
      }));
  add("goBack:", objc::imp([](Picker& self, SEL, Id) { self.goBack(); }));
  add("addAndWaitforUpdate:", objc::imp([](Picker& self, SEL, Id) { self.addAndWaitforUpdate(); }));
  add("controllerFinishedWithResult:",
      objc::imp([](Picker& self, SEL, bool result) { self.controllerFinishedWithResult(result); }));
}

const objc::ClassRegistrar kPickerRegistrar{{.name = kEmbeddedTagsControllerClass,
                                             .superclass = kTagsControllerClass,
                                             .factory = objc::instanceFactory<Picker>(),
                                             .setup = &addPickerMethods}};

}  // namespace

void EmbeddedTagsController::awakeFromNib() {
  TagsController::awakeFromNib();
  // In a sheet the chain of the key window would take Cancel to the sidebar's goBack:.
  for (const auto& button : {cancelButton(), addButton()}) {
    if (button) button->setTarget(self());
  }
  objc::send<void>(self(), "viewDidLoad");
}

void EmbeddedTagsController::titleAddButton() {
  if (const auto button = addButton()) button->setTitle(localized("ADD_TO_CUSTOMER"));
}

void EmbeddedTagsController::viewDidLoad() {
  if (const auto title = titleLabel()) title->setStringValue(localized("ADD_TAGS_WITH_CUSTOMER"));
  // The client is reached through the sidebar. Without a sidebar, or with a client that lacks the
  // selector, the log line is all that happens.
  const auto owner = sidebar();
  const Id client = owner ? owner->remoteController() : nullptr;
  if (client && ui::respondsTo(client, objc::sel("loadTagCategories"))) {
    objc::send<std::string>(client, "loadTagCategories");
  } else {
    ns::logLine("Tag picker: no CRM client to ask for the tag categories");
  }
}

void EmbeddedTagsController::viewWillAppear() {
  const Id person = customer();
  // Only a missing list is replaced, so tags noted at an earlier opening stay.
  if (person && ui::respondsTo(person, objc::sel("tags")) && !objc::send<Id>(person, "tags")) {
    objc::send<void(Id)>(person, "setTags:", ns::ArrayObject::make({}));
  }
  objc::send<void>(self(), "viewWillShow");
}

void EmbeddedTagsController::viewWillDisappear() {
  objc::send<void>(self(), "viewWillHide");
}

void EmbeddedTagsController::goBack() {
  objc::send<void(bool)>(self(), "controllerFinishedWithResult:", false);
}

void EmbeddedTagsController::addAndWaitforUpdate() {
  const Id person = customer();
  if (person && ui::respondsTo(person, objc::sel("setTags:"))) {
    std::vector<Id> kept;
    // The first pass keeps the tags that were neither unticked nor ticked, and the ticked ones are
    // appended after it. Skipping ticked tags here stops a tag the person already has from being
    // listed twice: tags 3, 5 and 7 with 5 unticked and 7 and 9 ticked become 3, followed by 7 and
    // 9.
    for (const Id& tag : ns::objectsOf(objc::send<Id>(person, "tags"))) {
      const long long identifier = integerValue(tag, "identifier");
      if (!removeTags().contains(identifier) && !addTags().contains(identifier)) {
        kept.push_back(tag);
      }
    }
    for (const auto& [identifier, tag] : addTags())
      kept.push_back(tag);
    objc::send<void(Id)>(person, "setTags:", ns::ArrayObject::make(std::move(kept)));
  }
  objc::send<void(bool)>(self(), "controllerFinishedWithResult:", true);
}

void EmbeddedTagsController::controllerFinishedWithResult(bool result) {
  // The picker is passed as the notification's object, so a listener can subscribe to this picker
  // alone.
  ns::NotificationCenter::defaultCenter().post(kEmbeddedTagsControllerClosedNotification, self(),
                                               {{"result", result}});
}

}  // namespace qv::sidebar
