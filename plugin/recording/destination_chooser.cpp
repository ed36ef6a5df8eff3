/*
 * Runs the recipient sheet as a small state machine that holds one current request and a queue of
 * later ones. A request enters through show, which either queues it or passes it to begin; begin
 * loads the fields and opens the sheet. A button reaches close, which records whether the choice
 * was accepted and ends the sheet; sheetDidEnd then reports to the request's callbacks. The fields
 * describe the current request alone, so they must stay filled until that report is made and be
 * emptied before the next request begins.
 */
#include "plugin/recording/destination_chooser.h"

#include "logging/log.h"
#include "platform/appkit/sheet.h"
#include "platform/mail/lists.h"
#include "platform/objc/block.h"

namespace qv::recording {
namespace {

using objc::Id;
using objc::SEL;

std::vector<std::string> toAddresses(const Id& message) {
  std::vector<std::string> list;
  for (const Id& recipient : mail::objectsOf(objc::send<Id>(message, "toRecipients")))
    list.push_back(objc::send<std::string>(recipient, "formattedAddress"));
  return list;
}

void addChooserMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("showChooserForMessage:inParentWindow:withCompletion:"),
                  objc::imp([](DestinationChooser& self, SEL, Id message, Id window, Id block) {
                    // A window argument that is nil or of another class becomes null in the cast,
                    // and show then refuses the request without calling the block.
                    self.show(message, std::dynamic_pointer_cast<ui::Window>(window),
                              [block](const Id& chosenFor, const std::string& chosen,
                                      const std::shared_ptr<ui::Window>& parent) {
                                objc::invokeBlock<void(Id, std::string, Id)>(block, chosenFor,
                                                                             chosen, Id(parent));
                              });
                  }));
  objc::addMethod(&cls, objc::sel("closeDestinationChooserSheet:"),
                  objc::imp([](DestinationChooser& self, SEL, Id sender) {
                    // A nil sender counts as tag 0, which differs from kChooserConfirmTag and so
                    // cancels.
                    self.close(sender ? objc::send<long>(sender, "tag") : 0);
                  }));
  objc::addMethod(&cls, objc::sel("cleanUpChooser"),
                  objc::imp([](DestinationChooser& self, SEL) { self.cleanUp(); }));
  objc::addMethod(&cls, objc::sel("selectEmailAtIndex:"),
                  objc::imp([](DestinationChooser& self, SEL, unsigned long index) {
                    return self.select(index);
                  }));
  objc::addMethod(&cls, objc::sel("isShowing"),
                  objc::imp([](DestinationChooser& self, SEL) { return self.isShowing(); }));
  objc::addMethod(&cls, objc::sel("emailList"), objc::imp([](DestinationChooser& self, SEL) -> Id {
    return mail::StringList::make(self.emailList());
  }));
}

const objc::ClassRegistrar kChooserRegistrar{
    {.name = kChooserClassName,
     .superclass = ui::kWindowControllerClass,
     .factory = objc::instanceFactory<DestinationChooser>(),
     .setup = &addChooserMethods}};

}  // namespace

std::shared_ptr<DestinationChooser> DestinationChooser::make() {
  return std::dynamic_pointer_cast<DestinationChooser>(
      objc::createInstance(objc::getClass(kChooserClassName)));
}

bool DestinationChooser::show(const Id& message, const std::shared_ptr<ui::Window>& parent,
                              Completion completion, std::function<void()> cancelled) {
  if (!parent || !message) return false;
  Request request{message, parent, std::move(completion), std::move(cancelled)};
  if (showing_) {
    QVL_LOG_DEBUG("The recipient chooser is open: the next message waits for it");
    queued_.push_back(std::move(request));
    return true;
  }
  begin(std::move(request));
  return true;
}

void DestinationChooser::begin(Request request) {
  message_ = std::move(request.message);
  parent_ = std::move(request.parent);
  completion_ = std::move(request.completion);
  cancelled_ = std::move(request.cancelled);
  emailList_ = toAddresses(message_);
  // The window and the fields are reused, so the last request's choice must be reset; without a
  // call to select, confirming takes the first recipient.
  selected_ = 0;
  accepted_ = false;
  if (!window()) setWindow(ui::Window::make(ui::Rect{{0, 0}, {420, 140}}));
  // The sheet's handler holds the chooser weakly, so an open sheet doesn't keep it alive; if it is
  // gone, the handler does nothing.
  const objc::WeakId weakSelf = self();
  showing_ = ui::beginSheet(window(), parent_, [weakSelf](long) {
    if (auto chooser = std::dynamic_pointer_cast<DestinationChooser>(weakSelf.lock()))
      chooser->sheetDidEnd();
  });
  if (!showing_) {
    QVL_LOG_ERROR("The recipient chooser could not be shown on its window");
    cleanUp();
  }
}

bool DestinationChooser::select(std::size_t index) {
  // With three recipients, 0 to 2 are accepted; 3 answers false and keeps the earlier selection.
  if (index >= emailList_.size()) return false;
  selected_ = index;
  return true;
}

void DestinationChooser::close(long tag) {
  if (!showing_) return;
  // If an empty list were accepted, sheetDidEnd would find accepted_ true but 0 < 0 false, and
  // would run neither completion_ nor cancelled_.
  if (tag == kChooserConfirmTag && emailList_.empty()) {
    QVL_LOG_DEBUG("The message has no To recipient to choose");
    return;
  }
  // Must be set before endSheet, because sheetDidEnd picks the callback by it. cleanUp comes after
  // endSheet for the same reason: it drops the message, list and callbacks that sheetDidEnd reads.
  accepted_ = tag == kChooserConfirmTag;
  if (window()) ui::endSheet(*window(), tag);
  showing_ = false;
  cleanUp();
  // Requests are served oldest first, one per close: with A and B waiting, A opens now and B when
  // A closes.
  if (!queued_.empty()) {
    Request next = std::move(queued_.front());
    queued_.pop_front();
    begin(std::move(next));
  }
}

void DestinationChooser::sheetDidEnd() {
  if (window()) window()->orderOut();
  showing_ = false;
  if (accepted_ && completion_ && selected_ < emailList_.size()) {
    completion_(message_, emailList_[selected_], parent_);
  } else if (!accepted_ && cancelled_) {
    cancelled_();
  }
}

void DestinationChooser::cleanUp() {
  message_ = nullptr;
  parent_ = nullptr;
  emailList_.clear();
  completion_ = nullptr;
  cancelled_ = nullptr;
}

}  // namespace qv::recording
