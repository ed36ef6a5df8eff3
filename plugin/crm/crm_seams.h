#pragma once

// Steps of the CRM client whose features (the request catalogue, the answer handling, the viewer
// windows, the preferences page) are not part of the plug-in yet. Each says so in one line of the
// system log, once per process and step, and does nothing else.

#include <string_view>

namespace qv::crm {

void crmStepNotBuilt(std::string_view step);

}  // namespace qv::crm
