#pragma once

// Disconnecting the CRM account: the OAuth2 client forgets its token and deletes its entries,
// the account's settings go, the CRM client stops serving requests and forgets the key and the
// login name, and then kQVLInfusionsoftAuthorizationRemovedNotification is posted synchronously
// on the default centre with no object. The preferences page's disconnect action and the CRM
// client (when the CRM refuses the grant) both run it.

#include <functional>
#include <utility>

#include "platform/foundation/result.h"

namespace qv::crm {

class InfusionsoftController;

// What a disconnect could not remove. Unlike a plain ns::Status it may be dropped: the CRM
// client, disconnecting after a refused grant, has nothing to do with a failure already logged.
struct DisconnectStatus : ns::Status {
  DisconnectStatus() = default;
  DisconnectStatus(ns::Status status) : ns::Status(std::move(status)) {}
};

// Everything that can be removed is removed, whatever failed; an error naming each keychain
// entry or setting that could not be (each logged once, never with a value). `beforeNotice` runs
// after the client was cleared and before the notification is posted (the page clears itself).
DisconnectStatus disconnectAccount(InfusionsoftController& client,
                                   const std::function<void()>& beforeNotice = {});

}  // namespace qv::crm
