/*
 * Fetches the announcement feed at most once per process and shows the first entry that is due in
 * a window. startAnnouncementFeed makes the connection's delegate and attaches it to the
 * principal; the delegate gathers the bytes, and when loading ends readFeedAnswer turns them into
 * entries. The chosen entry becomes a MessageController, which is handed to the principal and
 * taken back when its window closes. Success and failure both end in finish, which drops the bytes
 * and the connection.
 */
#include "plugin/core/announcements/announcement_feed.h"

#include <atomic>
#include <optional>

#include "logging/log.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/url_connection.h"
#include "plugin/core/announcements/message_controller.h"
#include "plugin/core/utilities/mrp_utilities.h"

namespace qv::core {
namespace {

using objc::Id;

constexpr const char* kFeedClassName = "MRPAnnouncementFeed";

objc::AssociationKey feedKey() {
  static const objc::SEL key = objc::sel("MRPAnnouncementFeed");
  return key.address();
}

// The principal's part in the fetch: the connection's delegate, holding the connection
// (messageConnection), the bytes received so far (messageData) and the window's observer.
class AnnouncementFeed final : public objc::Object, public ns::URLConnectionDelegate {
 public:
  explicit AnnouncementFeed(objc::Class* cls) : Object(cls) {}

  void start(const Id& principal, const std::string& host);

  void connectionDidReceiveResponse(ns::URLConnection&, const ns::URLResponse& response) override {
    QVL_LOG_VERBOSE("Response:%@", std::to_string(response.statusCode));
  }
  void connectionDidReceiveData(ns::URLConnection&, std::string_view data) override {
    messageData_.append(data);
  }
  void connectionDidFinishLoading(ns::URLConnection&) override;
  void connectionDidFailWithError(ns::URLConnection&, const ns::URLError& error) override;

 private:
  void show(const Id& principal, const std::shared_ptr<MessageController>& controller);
  void finish();

  // Weak because the principal holds this object through a strong association; a strong reference
  // back would keep both alive for good.
  objc::WeakId principal_;
  std::shared_ptr<ns::URLConnection> messageConnection_;
  std::string messageData_;
  ns::ObserverToken willClose_;
};

// Makes the class findable by name, which startAnnouncementFeed relies on. The class method leads
// to that same function, so its once-only check covers both ways in.
const objc::ClassRegistrar kFeedRegistrar{
    {.name = kFeedClassName,
     .factory = objc::instanceFactory<AnnouncementFeed>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(cls.metaclass(), objc::sel("startForPrincipal:"),
                       objc::imp([](objc::Class&, objc::SEL, Id principal) {
                         startAnnouncementFeed(principal);
                       }));
     }}};

void AnnouncementFeed::start(const Id& principal, const std::string& host) {
  principal_ = principal;
  messageData_.clear();
  // The delegate pointer made from this shares ownership of the whole object while pointing at its
  // delegate base, so whoever holds the delegate keeps the feed alive.
  const auto me = std::static_pointer_cast<AnnouncementFeed>(self());
  messageConnection_ =
      ns::URLConnection::start({.url = "https://" + host + kAnnouncementFeedPath,
                                .method = "GET",
                                .timeoutSeconds = kAnnouncementFeedTimeout,
                                .maxBodyBytes = kAnnouncementFeedCap},
                               std::shared_ptr<ns::URLConnectionDelegate>(
                                   me, static_cast<ns::URLConnectionDelegate*>(this)));
}

// Nothing is sent to the principal here, so its message controller and icon setting stay as they
// were. An answer over the cap gets a log line of its own first.
void AnnouncementFeed::connectionDidFailWithError(ns::URLConnection&, const ns::URLError& error) {
  if (error.code == ns::kURLErrorDataLengthExceedsMaximum) {
    ns::log("The announcement feed's answer is larger than %@ bytes and is not read",
            std::to_string(kAnnouncementFeedCap));
  }
  QVL_LOG_VERBOSE("Connection failed");
  finish();
}

void AnnouncementFeed::connectionDidFinishLoading(ns::URLConnection&) {
  // Held strongly until the method returns, so the principal cannot vanish between the messages
  // sent to it. If it is already gone, the data is dropped unread.
  const Id principal = principal_.lock();
  if (messageData_.empty()) {
    QVL_LOG_VERBOSE("Finished empty");
  } else if (principal) {
    QVL_LOG_VERBOSE("Finished got data");
    // Parsed here for the log line alone; readFeedAnswer reads the bytes itself.
    const auto parsed = ns::readJson(messageData_);
    QVL_LOG_SECURE(qvl::kLogFlagDebug, "Dictionary of results from call:*%@",
                   parsed ? parsed->description() : std::string("(unreadable)"));
    const FeedAnswer answer = readFeedAnswer(messageData_);
    if (answer.usable) {
      // Entries are tried in the feed's order and the loop stops at the first one due, even if
      // show then opens no window. If none is due, the principal's controller is left alone.
      for (const auto& entry : answer.entries) {
        if (!MessageController::shouldCurrentlyDisplay(entry)) continue;
        show(principal, MessageController::make(kMessageWindowInterface, entry,
                                                currentAnnouncementContext(), announcementHost()));
        break;
      }
      // The setting is sent before the notification, so observers that react to it find the new
      // value. The notification repeats the present network state; it does not mean that the state
      // changed.
      if (answer.suppressLogo) {
        objc::send<void(char)>(principal, "setShouldUseBoringNetworkUnavailableIcon:", char{1});
        ns::NotificationCenter::defaultCenter().post(std::string(MRPUtilities::networkReachable()
                                                                     ? kNetworkStatusAvailable
                                                                     : kNetworkStatusUnavailable));
      }
    }
  }
  finish();
}

void AnnouncementFeed::show(const Id& principal,
                            const std::shared_ptr<MessageController>& controller) {
  // The tests run in this order so that a null controller is not used and a window is loaded only
  // for a message to be displayed. Otherwise the principal's controller is cleared.
  if (!controller || !controller->shouldDisplay() || !controller->loadWindow()) {
    objc::send<void(Id)>(principal, "setMessageController:", Id());
    return;
  }
  objc::send<void(Id)>(principal, "setMessageController:", Id(controller));
  const auto window = controller->window();
  // The principal holds this feed and the feed holds the observer's token, so a strong capture
  // could keep the principal alive through its own observer.
  const objc::WeakId weakPrincipal = principal;
  willClose_ = ns::NotificationCenter::defaultCenter().addObserver(
      ui::kWindowWillCloseNotification, window, ns::Queue::main(),
      [weakPrincipal](const ns::Notification&) {
        if (const Id owner = weakPrincipal.lock())
          objc::send<void(Id)>(owner, "setMessageController:", Id());
      });
  controller->showWindow();
  window->makeKeyAndOrderFront();
}

void AnnouncementFeed::finish() {
  messageData_.clear();
  // Clearing alone may keep the buffer's memory, and the feed lives on with the principal after
  // the fetch.
  messageData_.shrink_to_fit();
  messageConnection_.reset();
}

}  // namespace

// Bytes that are unreadable, not a dictionary or an empty one return before usable is set.
// Messages that are not dictionaries are skipped, so a list of a number and a dictionary gives one
// entry. Without any messages the answer is still usable, so the logo key works alone.
FeedAnswer readFeedAnswer(std::string_view bytes) {
  FeedAnswer answer;
  const auto parsed = ns::readJson(bytes);
  const auto* object = parsed ? parsed->as<ns::Dictionary>() : nullptr;
  if (object == nullptr || object->empty()) return answer;
  answer.usable = true;
  if (const ns::Value* messages = ns::find(*object, "messages"))
    if (const auto* list = messages->as<ns::Array>())
      for (const auto& entry : *list)
        if (const auto* fields = entry.as<ns::Dictionary>()) answer.entries.push_back(*fields);
  // Only the key's presence counts; its value is not read.
  answer.suppressLogo = ns::find(*object, "suppress-infusionsoft-logo") != nullptr;
  return answer;
}

void startAnnouncementFeed(const Id& principal) {
  static std::atomic<bool> started{false};
  // The null test comes first, so a call without a principal does not use up the single start. The
  // exchange lets one of several concurrent callers through. The flag is not reset, so a failed
  // fetch is not repeated.
  if (!principal || started.exchange(true)) return;
  auto feed =
      std::dynamic_pointer_cast<AnnouncementFeed>(objc::make(objc::getClass(kFeedClassName)));
  if (!feed) return;
  // Attached before the start, so the principal already keeps the feed when the connection begins
  // to call back.
  objc::setAssociatedObject(*principal, feedKey(), feed, {objc::Retention::strong, true});
  feed->start(principal, announcementHost());
}

}  // namespace qv::core
