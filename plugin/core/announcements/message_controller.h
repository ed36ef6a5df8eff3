#pragma once

// "MRPMessageController": the announcement window. It is made for one entry of the announcement
// feed when the entry gives a page address (an http or https address; see announcement_rules.h),
// shows that page (a remote page: no script runs) in its web view with one or two buttons, each
// of which may open an address in the browser and then closes the window, and keeps the record of
// the announcements shown ("DisplayedMessages" in the settings domain).
//
// Runtime methods (the entry itself is reached from C++): windowDidLoad, defaultPressed:,
// otherPressed:, openURL:, addMessageKeyToDefaults:, shouldDisplay, messageURLString, messageView,
// and the outlets' setters setMessageView:, setDefaultButton:, setOtherButton:. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/window_controller.h"
#include "platform/foundation/value.h"
#include "platform/webkit/web_view.h"
#include "plugin/core/announcements/announcement_rules.h"

namespace qv::core {

inline constexpr const char* kMessageControllerClass = "MRPMessageController";
inline constexpr const char* kMessageWindowInterface = "MRPMessageWindow";
inline constexpr const char* kDisplayedMessagesKey = "DisplayedMessages";
// The settings key of the announcement host; MakerServices.plist's "MakerAnnouncementHost" when
// unset.
inline constexpr const char* kAnnouncementHostKey = "MakerAnnouncementHost";

class MessageController final : public ui::WindowController {
 public:
  explicit MessageController(objc::Class* cls) : WindowController(cls) {}

  // A controller for the entry, its interface not loaded yet; none when the entry gives no page
  // address. In the first run an entry not meant for new installations is recorded as shown at
  // once; then `shouldDisplay` is the due test.
  static std::shared_ptr<MessageController> make(std::string_view nibName,
                                                 const ns::Dictionary& entry,
                                                 const AnnouncementContext& context,
                                                 std::string_view announcementHost);

  // The due test with the recorded ids, the principal's first-run flag and the plug-in version.
  static bool shouldCurrentlyDisplay(const ns::Dictionary& entry);

  const ns::Dictionary& presentationDictionary() const { return entry_; }
  const std::string& messageURLString() const { return messageURL_; }
  bool shouldDisplay() const { return shouldDisplay_; }

  std::shared_ptr<webkit::WebView> messageView() const { return messageView_.lock(); }
  std::shared_ptr<ui::Button> defaultButton() const { return defaultButton_.lock(); }
  std::shared_ptr<ui::Button> otherButton() const { return otherButton_.lock(); }
  void setMessageView(const std::shared_ptr<webkit::WebView>& view) { messageView_ = view; }
  void setDefaultButton(const std::shared_ptr<ui::Button>& button) { defaultButton_ = button; }
  void setOtherButton(const std::shared_ptr<ui::Button>& button) { otherButton_ = button; }

  // Loads the interface once (the window and its outlets), then fills the window.
  bool loadWindow();
  // Titles the window and its buttons, loads the page, records the entry as shown.
  void windowDidLoad();
  void defaultPressed();
  void otherPressed();

  // Appends the id to DisplayedMessages unless it is there; an empty id records nothing.
  static void addMessageKeyToDefaults(const std::string& id);
  // Opens an http, https or mailto address in the browser; anything else is logged and refused.
  static bool openURL(const std::string& text);

 private:
  void pressed(const char* urlKey);

  std::string nibName_;
  ns::Dictionary entry_;
  std::string messageURL_;
  bool shouldDisplay_ = false;
  bool loaded_ = false;
  std::weak_ptr<webkit::WebView> messageView_;
  std::weak_ptr<ui::Button> defaultButton_;
  std::weak_ptr<ui::Button> otherButton_;
  std::vector<objc::Id> made_;  // what the interface made; the outlets are weak
};

// The ids of DisplayedMessages, the principal's first-run flag and the plug-in version.
AnnouncementContext currentAnnouncementContext();
// The announcement host: the setting, else MakerServices.plist's entry; empty when neither.
std::string announcementHost();

}  // namespace qv::core
