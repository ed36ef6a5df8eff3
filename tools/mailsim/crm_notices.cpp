/*
 * Collects the CRM client's posts into a bounded, thread-safe log. The constructor registers one
 * observer per listed name, and each post reaches note(), which turns it into plain text and
 * appends it under the mutex. Readers take copies under the same mutex, so they never hold
 * references into the queue.
 */
#include "tools/mailsim/crm_notices.h"

#include <utility>

namespace mailsim {
namespace {

// A missing or null entry gives empty text, and a value that is not a string gives its
// description.
std::string textOf(const ns::Dictionary& userInfo, const char* key) {
  const auto found = userInfo.find(key);
  if (found == userInfo.end() || found->second.isNull()) return {};
  if (const auto* text = found->second.as<std::string>()) return *text;
  return found->second.description();
}

}  // namespace

const std::vector<std::string>& crmNoticeNames() {
  static const std::vector<std::string> names{
      "MRPLoadBasicFailureNotification",
      "MRPLoadFoundCustomerNotification",
      "MRPLoadDidNotFindCustomerNotification",
      "MRPLoadSucceededNotification",
      "MRPSequenceSingleUpdatedNotification",
      "MRPSearchContactResultsNotification",
      "MRPInitializationLoadedNotification",
      "MRPAddObjectSucceededNotification",
      "MRPAddSucceededCustomerNotification",
      "MRPAddFailureCustomerNotification",
      "MRPSequenceUpdatedSuccessfullyNotification",
      "MRPSequenceStepRescheduledNotification",
      "MRPSequenceUpdatedFailedNotification",
      "MRPSequenceNextStepNotification",
      "MRPAddTagsSucceededNotification",
      "QVLISAppSettingsChangedNotification",
  };
  return names;
}

CrmNoticeLog::CrmNoticeLog(std::size_t kept) : kept_(kept) {
  auto& center = ns::NotificationCenter::defaultCenter();
  for (const auto& name : crmNoticeNames()) {
    // The callback captures this, so the log must stay at one address.
    observers_.push_back(center.addObserver(
        name, nullptr, [this](const ns::Notification& notification) { note(notification); }));
  }
}

void CrmNoticeLog::note(const ns::Notification& notification) {
  // The texts are built before the lock is taken, which keeps the locked part short.
  CrmNotice notice{notification.name, textOf(notification.userInfo, "MRPLoadNotificationType"),
                   textOf(notification.userInfo, "MRPRequestIdentifier")};
  const std::lock_guard lock(mutex_);
  ++seen_;
  notices_.push_back(std::move(notice));
  // With 20 kept, the 21st notice drops the oldest, while seen_ goes on to 21.
  while (notices_.size() > kept_)
    notices_.pop_front();
}

std::vector<CrmNotice> CrmNoticeLog::recent() const {
  const std::lock_guard lock(mutex_);
  return {notices_.begin(), notices_.end()};
}

std::size_t CrmNoticeLog::seen() const {
  const std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace mailsim
