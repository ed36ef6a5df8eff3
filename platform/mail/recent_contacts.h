#pragma once

// The system's recent contacts: addresses the user lately wrote to or heard from, each with the
// display name it was seen with, kept per domain (the program that saw it, "com.apple.mail") and
// kind ("email"). Tests and the mail simulator fill the default library. Safe from any thread.
//
// Runtime class "CRRecentContactsLibrary":
//   +defaultInstance → the library of the process
//   -recentsMatchingAddress:inDomain:sendingAddress:kinds: (text, text, text, NSValueObject list of
//     texts) → NSArray of CRRecentContact, the latest first. The address matches without regard
//     to letter case; an empty sending address matches recents seen from any own address, another
//     only those seen from it; a recent matches when its kind is one of the kinds.
// Runtime class "CRRecentContact": address, displayName, kind → text

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kRecentContactsLibraryClassName = "CRRecentContactsLibrary";
inline constexpr const char* kRecentContactClassName = "CRRecentContact";
inline constexpr std::string_view kRecentsDomainMail = "com.apple.mail";
inline constexpr std::string_view kRecentsKindEmail = "email";

struct RecentContact {
  std::string address = {};
  std::string displayName = {};
  std::string domain = std::string(kRecentsDomainMail);
  std::string kind = std::string(kRecentsKindEmail);
  std::string sendingAddress = {};  // the own address it was seen from; empty when not known
  bool operator==(const RecentContact&) const = default;
};

class RecentContactObject final : public objc::Object {
 public:
  explicit RecentContactObject(objc::Class* cls) : Object(cls) {}
  static std::shared_ptr<RecentContactObject> make(RecentContact contact);
  const RecentContact& contact() const noexcept { return contact_; }
  std::string description() const override;

 private:
  RecentContact contact_;
};

class RecentContactsLibrary final : public objc::Object {
 public:
  explicit RecentContactsLibrary(objc::Class* cls) : Object(cls) {}

  static std::shared_ptr<RecentContactsLibrary> defaultInstance();

  // Adds the recent as the latest; one seen before (same address, domain, kind and sending
  // address) is moved up and takes the new display name.
  void record(RecentContact contact);
  std::vector<RecentContact> recentsMatching(std::string_view address, std::string_view domain,
                                             std::string_view sendingAddress,
                                             const std::vector<std::string>& kinds) const;
  void removeAll();

 private:
  mutable std::mutex mutex_;
  std::vector<RecentContact> recents_;  // the latest first
};

}  // namespace mail
