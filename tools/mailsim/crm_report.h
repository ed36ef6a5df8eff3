#pragma once

// What `crm` prints for a principal instance reached through the runtime: the CRM client's
// readiness inputs and user (from `remoteController`), the rows of the CRM cache per entity (from
// `moc`) and the recent CRM notices. The client's key is never printed, only whether one is held.

#include <iosfwd>

#include "platform/objc/object.h"
#include "tools/mailsim/crm_notices.h"

namespace mailsim {

void printCrmReport(const objc::Id& principal, const CrmNoticeLog& notices, std::ostream& out);

}  // namespace mailsim
