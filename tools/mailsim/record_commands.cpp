// record: presses the record button the plug-in put among the viewing pane's action buttons (the
// record segment on 10.9), and lists the recording requests the press posted. The pane's action
// buttons as text, for show.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/segmented_control.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/action_buttons.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

// The observer is registered under exactly this text; a request posted under another name would
// not be listed.
constexpr const char* kRecordRequestNotification = "QVLShouldSendMessageToInfusionsoftNotification";
// The segment is recognised by its tag, not by its position, which depends on what other segments
// the control has.
constexpr long kRecordSegmentTag = 2112;

// Shared by the observer, which appends to it, and the record command, which prints and empties
// it.
struct RecordRequests {
  std::vector<std::string> seen;
  // Held next to the list it feeds, so that the registration and the list have the same lifetime.
  ns::ObserverToken observer;
};

// self() isn't available on a const pane, hence the cast; the pane is only asked for a value. The
// result is null when the answer isn't a button.
std::shared_ptr<ui::Button> recordButton(const mail::MessageViewController& pane) {
  return std::dynamic_pointer_cast<ui::Button>(objc::send<objc::Id>(
      const_cast<mail::MessageViewController&>(pane).self(), "quorvellaRollover"));
}

// Returns the index of the first segment with the tag, or -1. Callers must test for that before
// they use it as an index.
long recordSegment(const ui::SegmentedControl& control) {
  for (long i = 0; i < control.segmentCount(); ++i) {
    if (control.tagForSegment(i) == kRecordSegmentTag) return i;
  }
  return -1;
}

std::string imageName(const objc::Id& image) {
  return image ? objc::send<std::string>(image, "name") : std::string("no image");
}

// Makes the text when the request arrives, so the list holds strings and not the message or
// window. A full request reads "Hello" (window "Inbox"); with both parts missing it reads ""
// (window none).
std::string describe(const objc::Id& request) {
  objc::Id message;
  objc::Id window;
  // The posted object can be null or something other than a dictionary, so it is asked whether it
  // knows the selector first.
  if (request && objc::respondsToSelector(request.get(), objc::sel("objectForKey:"))) {
    message = objc::send<objc::Id(std::string)>(request, "objectForKey:", "message");
    window = objc::send<objc::Id(std::string)>(request, "objectForKey:", "window");
  }
  const auto shownWindow = std::dynamic_pointer_cast<ui::Window>(window);
  return "\"" + (message ? objc::send<std::string>(message, "subject") : std::string()) +
         "\" (window " + (shownWindow ? "\"" + shownWindow->title() + "\"" : "none") + ")";
}

// Presses whichever form of the button the pane has, then reports the requests the observer
// gathered. The segmented control is tried first, and a control without the segment ends the
// command there.
CommandResult record(const std::shared_ptr<RecordRequests>& requests, const Session& session,
                     CommandContext& context) {
  const auto viewer = session.frontViewer();
  if (!viewer) {
    context.err << "record: no viewer window is open (try open DIR)\n";
    return CommandResult::kContinue;
  }
  const auto& pane = *viewer->viewingPane();
  bool pressed = false;
  if (const auto segments = std::dynamic_pointer_cast<ui::SegmentedControl>(pane.actionButtons())) {
    const long index = recordSegment(*segments);
    if (index < 0) {
      context.err << "record: the action buttons have no record segment (the shown message is "
                     "recorded already)\n";
      return CommandResult::kContinue;
    }
    pressed = segments->clickSegment(index);
  } else if (const auto button = recordButton(pane)) {
    pressed = button->performClick();
  } else {
    context.err << "record: the action buttons have no record button\n";
    return CommandResult::kContinue;
  }
  // A press that didn't go through stops here, so "disabled" isn't confused with a press that
  // asked for nothing.
  if (!pressed) {
    context.out << "the record button is disabled\n";
    return CommandResult::kContinue;
  }
  // The loop runs before the list is read, so that a request posted from queued work is included.
  ns::RunLoop::main().runFor(0.1);
  if (requests->seen.empty()) context.out << "no recording asked for\n";
  for (const auto& request : requests->seen)
    context.out << "recording asked for " << request << '\n';
  // Emptied after printing, or the next press would list these requests again.
  requests->seen.clear();
  return CommandResult::kContinue;
}

}  // namespace

// Prints one line about the segment or the button, and nothing when the pane has neither. Only a
// missing segment is spelled out as "none".
void printActionButtons(const mail::MessageViewController& pane, std::ostream& out) {
  if (const auto segments = std::dynamic_pointer_cast<ui::SegmentedControl>(pane.actionButtons())) {
    const long index = recordSegment(*segments);
    out << "  record segment: ";
    if (index < 0) {
      out << "none\n";
    } else {
      out << imageName(segments->imageForSegment(index)) << ", "
          << (segments->isEnabledForSegment(index) ? "enabled" : "disabled") << '\n';
    }
    return;
  }
  if (const auto button = recordButton(pane)) {
    out << "  record button: " << imageName(objc::send<objc::Id>(button, "image")) << ", "
        << (button->isEnabled() ? "enabled" : "disabled") << '\n';
  }
}

// The handler of the command becomes the lasting owner of the request list, so the observer stays
// registered as long as that handler exists. The session is held by reference and must outlive it.
void addRecordCommands(CommandTable& commands, Session& session) {
  auto requests = std::make_shared<RecordRequests>();
  // The observer gets a plain pointer on purpose. The list owns the observer's token, so a shared
  // pointer in the callback would make the two keep each other alive for good.
  RecordRequests* const kept = requests.get();
  requests->observer = ns::NotificationCenter::defaultCenter().addObserver(
      kRecordRequestNotification, nullptr,
      [kept](const ns::Notification& notice) { kept->seen.push_back(describe(notice.object)); });
  commands.add("record", "record",
               "presses the record button above the front window's shown message",
               [requests, &session](const auto&, CommandContext& context) {
                 return record(requests, session, context);
               });
}

}  // namespace mailsim
