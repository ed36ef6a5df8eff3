// The person pane's card: the contact's page in the CRM's web application and its tool tip, the
// map link, the copy command, the action menu and the address section.

#include <cctype>
#include <string>

#include "platform/appkit/animation.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/sidebar/account_page.h"
#include "plugin/sidebar/customer_controller.h"
#include "plugin/sidebar/person_text.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;

std::string localized(std::string_view key) {
  return core::localizedOrKey(key);
}

// Puts the name in place of the first "%@" (2 is that mark's length): "Open %@'s address" with
// "Ann" becomes "Open Ann's address". A format without the mark comes back unchanged.
std::string fill(std::string format, const std::string& name) {
  if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, name);
  return format;
}

// Zero stands for "not a CRM contact": it is the answer for no person and for a record without an
// identifier method, so callers need just one test.
long long identifierOf(const Id& customer) {
  static const SEL identifier = objc::sel("identifier");
  return customer && ui::respondsTo(customer, identifier)
             ? objc::send<long long>(customer, identifier)
             : 0;
}

// Only secure web addresses are opened.
void openSecure(const std::optional<std::string>& address) {
  // No address means there is nothing to open, and that case is not logged here.
  if (!address) return;
  if (!address->starts_with("https://")) {
    ns::logLine("Person pane: an address that is not https is not opened");
    return;
  }
  ui::Workspace::shared().openURL(*address);
}

}  // namespace

// Builds the page address and, on the way, the tool tip, so imageToolTip is current just after
// this has run. Identifier 42 gives the account's address followed by
// "/Contact/manageContact.jsp?view=edit&ID=42".
std::optional<std::string> CustomerController::customerInfusionsoftURLString() {
  const long long identifier = identifierOf(customer_);
  if (identifier == 0) {
    // Cleared so that the previous contact's name does not linger in the tool tip.
    imageToolTip_.reset();
    return std::nullopt;
  }
  const std::string firstName = recordText(customer_, "firstName");
  // Set before the account is looked up, so a contact has a tool tip even when no page address can
  // be made.
  imageToolTip_ =
      firstName.empty()
          ? localized("Open customer for management in your Infusionsoft app.")
          : fill(localized("Open %@'s profile for management in your Infusionsoft app."),
                 firstName);
  const auto account = signedInAccountAddress();
  if (!account) {
    ns::logLine("Person pane: the account name is not one host label; no CRM page address");
    return std::nullopt;
  }
  return *account + "/Contact/manageContact.jsp?view=edit&ID=" + std::to_string(identifier);
}

// Nil without a map address, so the tool tip is offered just when there is a map to open.
std::optional<std::string> CustomerController::googleMapsToolTip() const {
  if (recordText(customer_, "googleMapsURLString").empty()) return std::nullopt;
  const std::string firstName = recordText(customer_, "firstName");
  return firstName.empty() ? localized("Open google maps with customer address.")
                           : fill(localized("Open google maps with %@'s address."), firstName);
}

void CustomerController::openInfusionsoftPage() {
  openSecure(customerInfusionsoftURLString());
}

void CustomerController::openGoogleMaps() {
  const std::string address = recordText(customer_, "googleMapsURLString");
  // An empty address is dropped here; openSecure would log it as not being https.
  if (!address.empty()) openSecure(address);
}

// The pasteboard is emptied first, as AppKit expects before new contents are written. With no
// person, or one without pasteboardInfo, it stays empty.
void CustomerController::copyUserContents() {
  static const SEL info = objc::sel("pasteboardInfo");
  const auto board = ui::Pasteboard::general();
  board->clearContents();
  if (customer_ && ui::respondsTo(customer_, info))
    board->setString(objc::send<std::string>(customer_, info));
}

void CustomerController::actionButtonPressed(const Id& button) {
  const auto view = ui::as<ui::View>(button);
  if (!view || !actionMenu_) return;
  const ui::Rect bounds = view->bounds();
  // A quarter of the way up the button: with a height of 22, y is 5.5. No item is passed for
  // positioning, so AppKit puts the menu's top left corner at this point.
  const ui::Point at{bounds.origin.x, bounds.origin.y + bounds.size.height / 4.0};
  objc::send<bool>(Id(actionMenu_), "popUpMenuPositioningItem:atLocation:inView:", Id(), &at,
                   button);
}

// The box is required, while the address section may be absent; then just the box is resized.
void CustomerController::toggleAddressInfo(const Id& toggle) {
  const auto button = ui::as<ui::Button>(toggle);
  const auto box = box_.lock();
  const auto hideable = hideable_.lock();
  if (!button || !box) return;
  const bool on = button->state() != 0;
  ui::AnimationContext::runAnimationGroup(ui::kDefaultAnimationDuration, [&] {
    ui::Rect frame = box->frame();
    // The change is relative to the present height, so calls have to alternate between on and off.
    // In the built layout the box goes from 364 to 299 high; its origin stays at y 40, so its top
    // drops from 404 to 339, below the address section that starts at 345.
    frame.size.height += on ? -kAddressSectionHeight : kAddressSectionHeight;
    box->animator().setFrame(frame);
    if (hideable) hideable->animator().setAlphaValue(on ? 1.0 : 0.0);
  });
}

}  // namespace qv::sidebar
