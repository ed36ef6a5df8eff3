// The CRM sign-in sheet of the preferences page: connecting shows the CRM's sign-in page in a
// sheet driven by the OAuth2 client, the login name of the posted form is kept on the principal
// instance until the sign-in ends, and disconnecting removes the account.

#include "logging/log.h"
#include "platform/appkit/sheet.h"
#include "platform/foundation/log.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/preferences/login_name.h"
#include "plugin/core/preferences/sidebar_preferences.h"
#include "plugin/core/preferences/sign_in_keys.h"
#include "plugin/core/principal/sidebar_module.h"
#include "plugin/core/utilities/is_empty.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/disconnect.h"

namespace qv::core {
namespace {

using objc::Id;

// Used for both attachments made here, the frame marker and the login name: the object holding the
// attachment keeps the boxed value alive until it is removed or replaced.
constexpr objc::AssociationPolicy kRetained{objc::Retention::strong, true};
constexpr const char* kEmptyPage = "<html><head></head><body></body></html>";
constexpr const char* kFailurePage =
    "<html><head></head><body><div style=\"text-alignment:center;\">Failure Loading "
    "Infusionsoft</div></body></html>";

// Looks the client up afresh on each call instead of keeping it. The result is null when there is
// no principal instance, when it has no remoteController method, or when that method returns an
// object of another type, so callers have to test it.
std::shared_ptr<crm::InfusionsoftController> crmClient() {
  const Id principal = sidebarModule();
  if (!principal || !objc::respondsToSelector(principal.get(), objc::sel("remoteController")))
    return nullptr;
  return std::dynamic_pointer_cast<crm::InfusionsoftController>(
      objc::send<Id>(principal, "remoteController"));
}

}  // namespace

void SidebarPreferences::connectWithOAuth() {
  const auto client = crmClient();
  const auto oauth = client ? client->oauthController() : nullptr;
  if (!oauth) {
    ns::logLine("Connecting needs the CRM client and its OAuth2 client, and there is none");
    return;
  }
  oauth->setScope("full");
  // With a token already there, nothing is left to sign in to: no sheet opens and no observer is
  // added.
  if (oauth->accessToken()) return;
  // The outlets may still be unset if the page was never shown. Asking for its view is the attempt
  // to fill them, and the next test catches the case where that did not help.
  if (!oAuthWebView_) viewForPreferenceNamed();
  if (!oAuthWebView_ || !authorizationSheet_) {
    ns::logLine("The sign-in sheet is missing from the preferences page");
    return;
  }
  // The web view's callbacks are split: policy decisions go to the OAuth2 client, load progress to
  // this page. Both are in place before authorize() so that the first load is already reported.
  oauth->setWebview(oAuthWebView_);
  oAuthWebView_->setPolicyDelegate(oauth);
  oAuthWebView_->setFrameLoadDelegate(std::static_pointer_cast<SidebarPreferences>(self()));
  // An earlier attempt may have left its observers behind. Without this, one notification would
  // run finalizeExpressAuthorization twice.
  stopObservingSignIn();
  // The page owns the observer tokens, so a strong reference in the handler could keep the page
  // alive through its own member.
  const std::weak_ptr<SidebarPreferences> weak =
      std::static_pointer_cast<SidebarPreferences>(self());
  // Success and failure share one handler, which tells them apart by the token and the error.
  // Passing oauth limits the observers to notifications from this client.
  for (const auto name : {crm::kMRPSimpleOAuth2AuthorizationNotification,
                          crm::kMRPSimpleOAuth2AuthorizationFailedNotification}) {
    signInObservers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        std::string(name), oauth, [weak](const ns::Notification& notification) {
          if (const auto self = weak.lock()) self->finalizeExpressAuthorization(notification);
        }));
  }
  oauth->authorize();
  // Marks the frame only for the time of the sign-in; closeAuthSheet takes the mark off again.
  objc::setAssociatedObject(oAuthWebView_->mainFrame(), kStandardWebHTMLViewForFrameKey,
                            BoxedValue::number(true), kRetained);
  const auto window = prefView() ? prefView()->window() : nullptr;
  if (!ui::beginSheet(authorizationSheet_, window))
    ns::logLine("The sign-in sheet could not be shown on the preferences window");
  values_.shouldBeShowingAuthProgressIndicator = true;
}

void SidebarPreferences::stopObservingSignIn() {
  signInObservers_.clear();
}

// Picks the login name out of the request that began the load, before any redirect. The name waits
// on the principal instance because a posted form does not yet prove a successful sign-in. A load
// without a name leaves an earlier one in place, and a later name replaces it.
void SidebarPreferences::didCommitLoad(webkit::WebView&, webkit::WebFrame& frame) {
  const auto* source = frame.dataSource();
  const auto client = crmClient();
  if (source == nullptr || !client) return;
  auto name = loginNameFromRequest(source->initialRequest, client->configuration().signInHost);
  if (!name) return;
  if (const Id principal = sidebarModule()) {
    objc::setAssociatedObject(*principal, crm::kUserNameQuorvellaKey,
                              BoxedValue::text(std::move(*name)), kRetained);
  }
}

void SidebarPreferences::didStartProvisionalLoad(webkit::WebView&, webkit::WebFrame&) {
  values_.shouldBeShowingAuthProgressIndicator = true;
}

void SidebarPreferences::didFailProvisionalLoad(webkit::WebView&, const webkit::WebLoadError&,
                                                webkit::WebFrame&) {
  values_.shouldBeShowingAuthProgressIndicator = false;
}

void SidebarPreferences::didFinishLoad(webkit::WebView&, webkit::WebFrame&) {
  values_.shouldBeShowingAuthProgressIndicator = false;
}

// A failing subframe is ignored, so the sign-in page around it stays usable; only a failed main
// frame is replaced by the failure text.
void SidebarPreferences::didFailLoad(webkit::WebView& view, const webkit::WebLoadError&,
                                     webkit::WebFrame& frame) {
  if (&frame != &view.mainFrame()) return;
  values_.shouldBeShowingAuthProgressIndicator = false;
  frame.loadHTMLString(kFailurePage, "");
}

// Ends the sign-in for both outcomes. Observers and sheet go first, whatever the notification
// says; after that the token held by the client, not the notification's name, decides whether the
// page counts as connected.
void SidebarPreferences::finalizeExpressAuthorization(const ns::Notification& notification) {
  stopObservingSignIn();
  std::optional<ns::ErrorValue> error;
  if (const ns::Value* given = ns::find(notification.userInfo, "error"))
    error = ns::ErrorValue::fromValue(*given);
  closeAuthSheet();
  // This code leaves the page's values and labels as they were; other errors go on to the refresh
  // at the end.
  if (error && error->code == 101) return;
  const auto oauth = std::dynamic_pointer_cast<crm::SimpleOAuth2>(notification.object);
  if (oauth && oauth->accessToken()) {
    std::optional<std::string> name;
    if (const Id principal = sidebarModule()) {
      // Taking the name off the principal instance while reading it keeps it from being credited
      // to a later sign-in.
      const Id attached = objc::removeAssociatedObject(*principal, crm::kUserNameQuorvellaKey);
      if (const auto boxed = std::dynamic_pointer_cast<BoxedValue>(attached);
          boxed && !boxed->textValue().empty())
        name = boxed->textValue();
    }
    if (name) {
      // A failed write is only logged: the connection is valid all the same, and the page still
      // shows the name.
      if (auto stored = SettingsDomain().setObject(keys::kApplicationUserName, *name); !stored)
        ns::logLine("Could not store the signed-in name: " + stored.error());
    }
    values_.userName = name;
    values_.connectionValidated = true;
  }
  updateConnectionView();
  updateAppPath();
}

// Serves as a control action and as a step of finalizeExpressAuthorization, so each outlet is
// tested separately.
void SidebarPreferences::closeAuthSheet() {
  if (oAuthWebView_) {
    objc::removeAssociatedObject(oAuthWebView_->mainFrame(), kStandardWebHTMLViewForFrameKey);
  }
  if (authorizationSheet_) {
    ui::endSheet(*authorizationSheet_);
    // Ending the sheet does not by itself take its window off the screen.
    authorizationSheet_->orderOut();
  }
  // Replaces the sign-in page, so the next opening does not start with old content.
  if (oAuthWebView_) oAuthWebView_->mainFrame().loadHTMLString(kEmptyPage, "");
}

void SidebarPreferences::disconnectFromInfusionsoft() {
  const auto client = crmClient();
  if (!client) {
    ns::logLine("Disconnecting needs the CRM client, and there is none");
    return;
  }
  // The callback reverses what a successful sign-in set and runs the same two refreshes. The
  // returned status is looked at separately, so an error is logged whether or not the values were
  // cleared.
  const auto status = crm::disconnectAccount(*client, [this] {
    values_.userName.reset();
    values_.connectionValidated = false;
    updateConnectionView();
    updateAppPath();
  });
  if (!status) ns::logLine("Disconnecting left something behind: " + status.error());
}

}  // namespace qv::core
