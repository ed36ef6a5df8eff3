// The 10.9 compose header hooks: the optional CRM row's place among the header's rows, its
// visibility while the user customises the header, and its part in the header's animation.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "logging/log.h"
#include "platform/appkit/control.h"
#include "platform/appkit/view_animation.h"
#include "platform/foundation/log.h"
#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/optional_view_controller.h"
#include "plugin/core/os_version.h"
#include "plugin/core/swizzle.h"
#include "plugin/core/utilities/settings_domain.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::Object;
using objc::SEL;

// A full step is 29 while the row is only 23 high, and the row is pulled back by the inset of 3.
// Below a view at y 40 it therefore lands at 40 + 29 - 3 = 66.
constexpr double kRowStep = 29;
constexpr double kRowInset = 3;
constexpr double kRowHeight = 23;
// Equals 0 + kRowStep - kRowInset, so a missing neighbour gives the same y as a neighbour at y 0.
// Change it together with those two.
constexpr double kNoViewY = 26;
constexpr double kCustomizingDuration = 0.75;

Id rowController(Object& header) {
  Class* controllers = MRPClassFromString(kAddOutgoingControllerClassName);
  return controllers != nullptr
             ? objc::send<Id(Id)>(controllers, "controllerWithHeaderView:", header.self())
             : Id();
}

// Empty when the class does not resolve and also when the object has another type. The hooks below
// read a null result as a header without the row, so test it before use.
std::shared_ptr<OptionalViewController> controllerOf(Object& header) {
  return std::dynamic_pointer_cast<OptionalViewController>(rowController(header));
}

bool shows(Object& header, const char* row) {
  return objc::send<bool>(&header, row);
}

// Codes the layout as 0 to 2 with the row hidden and 3 to 5 with it shown. Within each group the
// account row decides first, then priority, security or signature, then none of them: a shown row
// with only the signature row beside it gives 4, and hiding it gives 1. animationShouldStart
// compares these exact numbers.
long long position(Object& self, SEL) {
  const auto controller = controllerOf(self);
  const bool visible = controller && controller->visible;
  const bool account = shows(self, "showsAccountRow");
  const bool priorityOrSecurity =
      shows(self, "showsPriorityRow") || shows(self, "showsSecurityRow");
  const bool any = priorityOrSecurity || shows(self, "showsSignatureRow");
  if (!visible) return account ? 0 : any ? 1 : 2;
  return account ? 3 : any ? 4 : 5;
}

// Has a side effect and a result: it moves the row under the given view, and it returns the extra
// offset for what follows. The move happens even when addOffset is false or the row is hidden;
// only the result depends on those.
double placeBelow(Object& self, SEL, Id below, bool addOffset) {
  const auto controller = controllerOf(self);
  const auto row =
      controller ? std::dynamic_pointer_cast<ui::View>(controller->optionalView) : nullptr;
  if (row) {
    const auto view = std::dynamic_pointer_cast<ui::View>(below);
    const ui::Point origin =
        view ? ui::Point{view->frame().origin.x, view->frame().origin.y + kRowStep - kRowInset}
             : ui::Point{0, kNoViewY};
    row->setFrame({origin, {row->frame().size.width, kRowHeight}});
  }
  // A hidden row also takes up space during customising, because addRowEntries fades it in then.
  const bool counts =
      controller && (controller->visible || objc::send<bool>(&self, "isCustomizing"));
  return addOffset && counts ? kRowStep : 0;
}

// The client's placement runs first and its result is the base for the sum. The row hangs under
// the account view when the account row is shown and under the subject view otherwise; for other
// views the client's value goes back unchanged.
double positionView(Object& self, SEL, Id view, double offset) {
  const double placed =
      objc::send<double(Id, double)>(&self, "MRP__positionView:yOffset:", view, offset);
  const auto below = [&](bool addOffset) {
    return placed +
           objc::send<double(Id, bool)>(
               &self, "quorvella_positionOptionalViewBelowView:addOffset:", view, addOffset);
  };
  const auto controller = controllerOf(self);
  const bool visible = controller && controller->visible;
  const bool account = shows(self, "showsAccountRow");
  if (view && view == objc::send<Id>(&self, "accountOptionalView") && account)
    return below(visible);
  if (view && view == objc::send<Id>(&self, "subjectOptionalView") && !account) {
    // Passing false still moves the row but adds no height. With priority or signature shown, the
    // optional row causes no extra step here, and the same holds for security in the return below.
    // Only a visible row with none of the three adds 29.
    if (!visible || shows(self, "showsPriorityRow") || shows(self, "showsSignatureRow")) {
      return below(false);
    }
    return below(!shows(self, "showsSecurityRow"));
  }
  return placed;
}

void customizeHeaders(Object& self, SEL, bool flag, double duration) {
  const auto controller = controllerOf(self);
  if (controller) {
    // Raised only for the length of the client's call, so an animation that starts inside it is
    // treated as part of customising by animationShouldStart and addRowEntries.
    controller->doingHeaderCustomization = true;
    if (auto box = std::dynamic_pointer_cast<ui::Control>(controller->switchView)) {
      box->setEnabled(false);
    }
    // The snapshot is taken only if the header is already customising on entry. A call made
    // outside that state keeps the earlier values, which finishCustomizing restores on cancel and
    // animationShouldStart compares with the current position.
    if (objc::send<bool>(&self, "isCustomizing")) {
      if (auto box = std::dynamic_pointer_cast<ui::Control>(controller->visibleCheckbox)) {
        box->setEnabled(true);
      }
      controller->savedIsVisible = controller->visible;
      controller->savedPosition = objc::send<long long>(&self, "quorvella_position");
    }
  }
  objc::send<void(bool, double)>(&self, "MRP__customizeHeaders:duration:", flag, duration);
  if (controller) controller->doingHeaderCustomization = false;
}

void finishCustomizing(Object& self, SEL, bool saving) {
  QVL_LOG_VERBOSE("The savingChanges flag coming in is:%@", std::string(saving ? "YES" : "NO"));
  const auto controller = controllerOf(self);
  // Saving or restoring comes before the client's method, so that method already runs with the
  // final visibility. A failed write is only logged and the customising still ends; a cancel puts
  // back the visibility saved by customizeHeaders.
  if (controller && saving) {
    const bool visible = controller->visible;
    const auto written = SettingsDomain().update([visible](ns::Dictionary& settings) {
      settings[std::string(keys::kSendToInfusionsoftCheckboxVisible)] = ns::Value(visible);
    });
    if (!written) ns::log("The CRM row's visibility cannot be saved: %@", written.error());
  } else if (controller) {
    objc::send<void(bool)>(controller, "setVisible:", controller->savedIsVisible);
  }
  objc::send<void(bool)>(&self, "MRP__finishCustomizingSavingChanges:", saving);
  if (controller) {
    // Undoes the disabling done in customizeHeaders, whether the changes were saved or cancelled.
    if (auto box = std::dynamic_pointer_cast<ui::Control>(controller->switchView)) {
      box->setEnabled(true);
    }
  }
}

// The entry at `index` gets its end frame (or its target's frame) moved by `offset`.
void adjustEntry(std::vector<ui::ViewAnimationEntry>& list, std::size_t index, double offset,
                 bool setHeight, bool andOrigin) {
  auto entry = list[index];
  const auto view = std::dynamic_pointer_cast<ui::View>(entry.target);
  // Without an end frame the target's present frame is the base, and a target that is not a view
  // starts from an empty rectangle.
  ui::Rect rect = entry.endFrame ? *entry.endFrame : view ? view->frame() : ui::Rect{};
  // With both flags set, y plus height stays the same: y 50 and height 100 with offset 29 become y
  // 21 and height 129.
  if (setHeight) rect.size.height += offset;
  if (andOrigin) rect.origin.y -= offset;
  entry.endFrame = rect;
  list[index] = std::move(entry);
}

void addRowEntries(Object& self, OptionalViewController& controller,
                   std::vector<ui::ViewAnimationEntry>& list, double offset) {
  const auto row = std::dynamic_pointer_cast<ui::View>(controller.optionalView);
  if (!row) return;
  const bool customizing = objc::send<bool>(&self, "isCustomizing");
  const bool hidden = !controller.visible;
  std::string effect;
  // A hidden row fades in on entering customising and fades out on leaving it. In the other cases
  // the effect stays empty and the row merely moves.
  if (customizing) {
    if (hidden) effect = ui::kFadeInEffect;
  } else if (controller.doingHeaderCustomization && hidden) {
    effect = ui::kFadeOutEffect;
  }
  ui::Rect end = row->frame();
  end.origin.y = offset;
  list.push_back({row, row->frame(), end, effect});
  const auto checkbox = std::dynamic_pointer_cast<ui::View>(controller.visibleCheckbox);
  // The checkbox is revealed along with a row that fades in. When the row is already visible it
  // has no effect of its own, so the checkbox gets a separate fade, in on entering and out on
  // leaving.
  if (effect == ui::kFadeInEffect && checkbox) checkbox->setHidden(false);
  if (controller.doingHeaderCustomization && effect.empty() && checkbox) {
    list.push_back({checkbox, std::nullopt, std::nullopt,
                    customizing ? ui::kFadeInEffect : ui::kFadeOutEffect});
  }
}

// Edits the animation before it runs and never blocks it: each path returns true. The list is a
// copy, so the changes count only once setViewAnimations hands it back.
bool animationShouldStart(Object& self, SEL, Id given) {
  const auto animation = std::dynamic_pointer_cast<ui::ViewAnimation>(given);
  const auto controller = controllerOf(self);
  if (!animation || !controller) return true;
  QVL_LOG_VERBOSE("Animation is active:%@", animation->description());
  auto list = animation->viewAnimations();
  const bool customizing = objc::send<bool>(&self, "isCustomizing");
  const Id anchor = !customizing && !shows(self, "showsAccountRow")
                        ? objc::send<Id>(&self, "_subjectOptionalView")
                        : objc::send<Id>(&self, "_accountOptionalView");
  // The anchor, the header itself, its message content view and its disclosure button: the scan
  // goes on until all four are found.
  const std::array<Id, 4> wanted{anchor, self.self(), objc::send<Id>(&self, "_messageContentView"),
                                 objc::send<Id>(&self, "_disclosureButton")};
  std::array<std::optional<std::size_t>, 4> found;
  std::size_t left = wanted.size();
  for (std::size_t i = 0; i < list.size() && left > 0; ++i) {
    // The first matching entry wins, and one entry fills at most one slot. A null target is
    // skipped and stays unfound, in which case the scan simply runs to the end of the list.
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (!found[w] && wanted[w] && list[i].target == wanted[w]) {
        found[w] = i;
        --left;
        break;
      }
    }
  }
  // Stays 0 if the anchor has no entry or no end frame. An anchor ending at y 60 gives 60 + 29 - 3
  // = 86, the same rule as in placeBelow.
  double offset = 0;
  if (found[0] && list[*found[0]].endFrame) {
    offset = list[*found[0]].endFrame->origin.y + kRowStep - kRowInset;
    QVL_LOG_VERBOSE("Found animation frame, offset is:%5.2f", offset);
  }
  const long long current = objc::send<long long>(&self, "quorvella_position");
  const long long saved = controller->savedPosition;
  // Positions 3 and 5 are those where positionView adds a full step for the row; in 4 it adds
  // none. The surrounding frames thus change only when one side of the change is 3 or 5, and not
  // between those two, where the height is equal.
  const auto edge = [](long long p) { return p == 3 || p == 5; };
  if (controller->doingHeaderCustomization && !customizing && saved != current &&
      (edge(current) || edge(saved)) && !(current == 5 && saved == 3) &&
      !(current == 3 && saved == 5)) {
    // Going from 2 to 5 gives factor -1: the header grows by 29 and its y drops by 29, the content
    // view loses 29 of height, and the disclosure button's y rises by 29. Going from 5 to 2
    // reverses each of these.
    const double factor = edge(current) ? -1 : 1;
    if (found[1]) adjustEntry(list, *found[1], -kRowStep * factor, true, true);
    if (found[2]) adjustEntry(list, *found[2], kRowStep * factor, true, false);
    if (found[3]) adjustEntry(list, *found[3], kRowStep * factor, false, true);
  }
  addRowEntries(self, *controller, list, offset);
  animation->setViewAnimations(std::move(list));
  if (controller->doingHeaderCustomization) animation->setDuration(kCustomizingDuration);
  QVL_LOG_VERBOSE("Animation is active after adding new items:%@", animation->description());
  return true;
}

std::shared_ptr<ui::View> viewOf(const Id& object) {
  return std::dynamic_pointer_cast<ui::View>(object);
}

// With the row shown, its switch joins the key order after the disclosure button.
void fixupTabRing(Object& self, SEL) {
  // The client builds its key order first; the links below then replace parts of it. In the other
  // order its rebuild could overwrite them.
  objc::send<void>(&self, "MRP__fixupTabRing");
  const auto controller = controllerOf(self);
  if (!controller || !controller->visible) return;
  const auto primaryOf = [&](const char* row) {
    return viewOf(objc::send<Id>(objc::send<Id>(&self, row), "primaryView"));
  };
  const auto subject = primaryOf("subjectOptionalView");
  const auto security = primaryOf("securityOptionalView");
  const auto account = viewOf(objc::send<Id>(&self, "accountPopUp"));
  const auto priority = viewOf(objc::send<Id>(&self, "priorityPopUp"));
  const auto disclosure = viewOf(objc::send<Id>(&self, "disclosureButton"));
  const auto sendSwitch = viewOf(controller->switchView);
  // Read before any link is changed, so the switch can continue to the view that followed
  // security. The resulting run is priority, disclosure button, switch, then that view; without a
  // security view the switch's next view is null.
  const auto after = security ? security->nextKeyView() : nullptr;
  if (subject) subject->setNextKeyView(account);
  if (priority) priority->setNextKeyView(disclosure);
  if (disclosure) disclosure->setNextKeyView(sendSwitch);
  if (sendSwitch) sendSwitch->setNextKeyView(after);
}

// The hooks are grafted only up to release 9. The MRP_ names sent by the bodies above reach the
// client's own methods, so each hook's selector and its MRP_ form must be kept in step.
const objc::ClassRegistrar kComposeHeaderViewHook{
    {.name = "ComposeHeaderView_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       const auto add = [&cls](const char* name, const objc::Imp* imp) {
         objc::addMethod(&cls, objc::sel(name), imp);
       };
       addLoadStep(cls, objc::imp([](Class& provider, SEL) {
                     if (MRPOSVersion() <= 9) swizzle(provider);
                   }));
       add("_fixupTabRing", objc::imp(&fixupTabRing));
       add("_positionView:yOffset:", objc::imp(&positionView));
       add("_customizeHeaders:duration:", objc::imp(&customizeHeaders));
       add("_finishCustomizingSavingChanges:", objc::imp(&finishCustomizing));
       add("animationShouldStart:", objc::imp(&animationShouldStart));
       add("quorvella_positionOptionalViewBelowView:addOffset:", objc::imp(&placeBelow));
       add("quorvella_position", objc::imp(&position));
     }}};

}  // namespace
}  // namespace qv::core
