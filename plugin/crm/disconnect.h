#pragma once

// Disconnecting the CRM account: the OAuth2 client forgets its token and deletes its entries,
// the account's settings go, the CRM client stops serving requests and forgets the key and the
// login name, and then kQVLInfusionsoftAuthorizationRemovedNotification is posted synchronously
// on the default centre with no object. The preferences page's disconnect action and the CRM
// client (when the CRM refuses the grant) both run it.

namespace qv::crm {

class InfusionsoftController;

void disconnectAccount(InfusionsoftController& client);

}  // namespace qv::crm
