/*
 * Builds the compose header's rows and controls and runs the animation that accompanies
 * customising. A class-load step defines the two runtime classes on fitting releases, and make()
 * depends on them. beginCustomizing and finishCustomizing send selectors whose methods lead back
 * to customizeHeaders, so a replaced method sees each stage. The runtime methods are thin wrappers
 * over the members of the C++ objects, which hold all the state.
 */
#include "platform/mail/compose_header.h"

#include "platform/appkit/control.h"
#include "platform/mail/release.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;
using Header = ComposeHeaderView;

// With kHeaderRowSpacing this gives a step of 23 + 6 = 29, which is where the row offsets 0, 29
// and 58 in make() come from.
constexpr double kRowHeight = 23;
constexpr double kCustomizeDuration = 0.25;

void addOptionalViewMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("optionSwitch", objc::imp([](OptionalView& self, SEL) { return self.optionSwitch; }));
  // The row keeps a strong reference to whatever object is passed; its type is not checked here,
  // so users of these fields cast it back to a view.
  add("setOptionSwitch:",
      objc::imp([](OptionalView& self, SEL, Id view) { self.optionSwitch = std::move(view); }));
  add("primaryView", objc::imp([](OptionalView& self, SEL) { return self.primaryView; }));
  add("setPrimaryView:",
      objc::imp([](OptionalView& self, SEL, Id view) { self.primaryView = std::move(view); }));
}

void addHeaderMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // Both spellings get the same body, so callers may use either name.
  for (const char* name : {"accountOptionalView", "_accountOptionalView"}) {
    add(name, objc::imp([](Header& self, SEL) -> Id { return self.accountRow; }));
  }
  for (const char* name : {"subjectOptionalView", "_subjectOptionalView"}) {
    add(name, objc::imp([](Header& self, SEL) -> Id { return self.subjectRow; }));
  }
  for (const char* name : {"securityOptionalView", "_securityOptionalView"}) {
    add(name, objc::imp([](Header& self, SEL) -> Id { return self.securityRow; }));
  }
  add("_messageContentView",
      objc::imp([](Header& self, SEL) -> Id { return self.messageContent; }));
  for (const char* name : {"disclosureButton", "_disclosureButton"}) {
    add(name, objc::imp([](Header& self, SEL) -> Id { return self.disclosureButton; }));
  }
  add("accountPopUp", objc::imp([](Header& self, SEL) -> Id { return self.accountPopUp; }));
  add("priorityPopUp", objc::imp([](Header& self, SEL) -> Id { return self.priorityPopUp; }));
  add("_animation", objc::imp([](Header& self, SEL) -> Id { return self.animation(); }));
  add("isCustomizing", objc::imp([](Header& self, SEL) { return self.isCustomizing(); }));
  add("showsAccountRow", objc::imp([](Header& self, SEL) { return self.showsAccountRow; }));
  add("showsPriorityRow", objc::imp([](Header& self, SEL) { return self.showsPriorityRow; }));
  add("showsSecurityRow", objc::imp([](Header& self, SEL) { return self.showsSecurityRow; }));
  add("showsSignatureRow", objc::imp([](Header& self, SEL) { return self.showsSignatureRow; }));
  // An argument that is not a view becomes null in the cast, and positionView then answers 0.
  add("_positionView:yOffset:", objc::imp([](Header& self, SEL, Id view, double offset) {
        return self.positionView(std::dynamic_pointer_cast<ui::View>(view), offset);
      }));
  add("_customizeHeaders:duration:", objc::imp([](Header& self, SEL, bool flag, double duration) {
        self.customizeHeaders(flag, duration);
      }));
  add("_finishCustomizingSavingChanges:", objc::imp([](Header& self, SEL, bool saving) {
        self.finishCustomizingSavingChanges(saving);
      }));
  add("_fixupTabRing", objc::imp([](Header& self, SEL) { self.fixupTabRing(); }));
}

// Both classes exist on 10.9 only: they are defined by a class-load step, which runs once the
// release is known.
const objc::ClassRegistrar kReleaseClassesRegistrar{
    {.name = "MailComposeHeaderClasses", .setup = [](objc::Class& cls) {
       // Added to the metaclass, which makes it a class method: the registered class serves only
       // to carry this step.
       objc::addMethod(cls.metaclass(), objc::sel("load"), objc::imp([](objc::Class&, SEL) {
                         // Makes a second run harmless, as OptionalView is the first of the two to
                         // be defined.
                         if (objc::getClass(kOptionalViewClassName) != nullptr) return;
                         const auto release = currentRelease();
                         // With an unknown release, or one after 10.9, neither class is defined;
                         // make() then answers null.
                         if (!release || release->major != 10 || release->minor > 9) return;
                         objc::defineClass({.name = kOptionalViewClassName,
                                            .superclass = ui::kViewClass,
                                            .factory = objc::instanceFactory<OptionalView>(),
                                            .setup = &addOptionalViewMethods});
                         objc::defineClass({.name = kComposeHeaderViewClassName,
                                            .superclass = ui::kViewClass,
                                            .factory = objc::instanceFactory<Header>(),
                                            .setup = &addHeaderMethods});
                       }));
     }}};

// Null when the row class is not defined. The primary view is only remembered, not added as a
// subview; make() adds the account pop-up to its row itself.
std::shared_ptr<OptionalView> makeRow(const std::string& name, Id primary, double y) {
  auto row =
      std::dynamic_pointer_cast<OptionalView>(objc::make(objc::getClass(kOptionalViewClassName)));
  if (!row) return nullptr;
  row->initWithFrame({0, y, 600, kRowHeight});
  row->setIdentifier(name);
  row->primaryView = std::move(primary);
  return row;
}

}  // namespace

// Answers null rather than a partly built header, so whoever holds one can rely on all three rows
// being there.
std::shared_ptr<ComposeHeaderView> ComposeHeaderView::make() {
  objc::Class* cls = objc::getClass(kComposeHeaderViewClassName);
  if (cls == nullptr) return nullptr;
  auto header = std::dynamic_pointer_cast<Header>(objc::make(cls));
  if (!header) return nullptr;
  header->initWithFrame({0, 0, 600, 120});
  header->setIdentifier("composeHeaderView");
  header->accountPopUp = ui::View::make({80, 0, 200, 22});
  header->priorityPopUp = ui::View::make({300, 0, 100, 22});
  header->disclosureButton = ui::View::make({580, 0, 16, 16});
  // Its y equals the header's height of 120. It is not added as a subview: the header only refers
  // to it, for the key order and the animation.
  header->messageContent = ui::View::make({0, 120, 600, 300});
  header->accountRow = makeRow("accountOptionalView", header->accountPopUp, 0);
  header->subjectRow = makeRow("subjectOptionalView", ui::TextField::make(), 29);
  header->securityRow = makeRow("securityOptionalView", ui::View::make(), 58);
  // Checked before the rows are used below; fixupTabRing() also dereferences two of them without a
  // test.
  if (!header->accountRow || !header->subjectRow || !header->securityRow) return nullptr;
  header->accountRow->addSubview(header->accountPopUp);
  for (const auto& row : {header->accountRow, header->subjectRow, header->securityRow}) {
    header->addSubview(row);
  }
  header->addSubview(header->priorityPopUp);
  header->addSubview(header->disclosureButton);
  return header;
}

// Links six views with five links, from the subject field to the message content. The last view's
// next key view is left as it was, so the chain is not closed here. A null entry is skipped as a
// source, but the view before it gets null as its next.
void ComposeHeaderView::fixupTabRing() {
  const std::vector<std::shared_ptr<ui::View>> ring{
      std::dynamic_pointer_cast<ui::View>(subjectRow->primaryView),
      accountPopUp,
      priorityPopUp,
      disclosureButton,
      std::dynamic_pointer_cast<ui::View>(securityRow->primaryView),
      messageContent};
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    if (ring[i]) ring[i]->setNextKeyView(ring[i + 1]);
  }
}

void ComposeHeaderView::beginCustomizing() {
  // Set before the selector goes out, so a method answering it already sees isCustomizing as YES.
  customizing_ = true;
  objc::send<void(bool, double)>(self(), "_customizeHeaders:duration:", true, kCustomizeDuration);
}

// Leaves customizing_ alone: it is cleared by the method the selector reaches, so a replacement
// that does not call through keeps the header customising.
void ComposeHeaderView::finishCustomizing(bool saving) {
  objc::send<void(bool)>(self(), "_finishCustomizingSavingChanges:", saving);
}

// The answer lets a caller stack views by adding it up: a view 23 high placed at 0 answers 29, the
// offset for the next one. A null view answers 0 and so takes no room.
double ComposeHeaderView::positionView(const std::shared_ptr<ui::View>& view, double yOffset) {
  if (!view) return 0;
  const auto frame = view->frame();
  view->setFrame({frame.origin.x, yOffset, frame.size.width, frame.size.height});
  return frame.size.height + kHeaderRowSpacing;
}

std::shared_ptr<ui::View> ComposeHeaderView::partView(Part part) {
  switch (part) {
    case Part::header:
      return std::static_pointer_cast<ui::View>(self());
    case Part::messageContent:
      return messageContent;
    case Part::disclosureButton:
      return disclosureButton;
    case Part::accountRow:
      return accountRow;
  }
  // Reached only by a value outside the enumeration; customizeHeaders() skips a null view.
  return nullptr;
}

// The flag is ignored, so starting and ending customising run the same animation. Entries follow
// animationOrder, which can be changed from outside, and absent views are left out; code that
// reads the entries should match them by view, not by position.
void ComposeHeaderView::customizeHeaders(bool, double duration) {
  std::vector<ui::ViewAnimationEntry> entries;
  for (const Part part : animationOrder) {
    const auto view = partView(part);
    // Both frames are the view's current one, so the animation as built moves nothing; any
    // movement has to come from end frames changed afterwards.
    if (view) entries.push_back({view, view->frame(), view->frame(), {}});
  }
  // The animation holds its targets, the header among them: the header lets go of it once it ran.
  animation_ = ui::ViewAnimation::make(std::move(entries), duration);
  if (!animation_) return;
  // Must precede the start, so that the delegate can take part from the beginning.
  animation_->setDelegate(self());
  animation_->startAnimation();
  // Read after the run because the delegate may have changed the duration, and before the
  // reference is dropped.
  lastAnimationDuration_ = animation_->duration();
  animation_ = nullptr;
}

void ComposeHeaderView::finishCustomizingSavingChanges(bool) {
  // Cleared before the second animation, so isCustomizing is NO during it, while it was YES during
  // the first. The saving argument has no effect here.
  customizing_ = false;
  objc::send<void(bool, double)>(self(), "_customizeHeaders:duration:", false, kCustomizeDuration);
}

}  // namespace mail
