#pragma once

// The lists the client's objects hand out through the runtime: texts (addresses, header values,
// header names) and objects (accounts, mailboxes, messages). A list never changes once made.
//
//   "MCStringList"   count → unsigned long; stringAtIndex: (unsigned long) → text, empty past the
//                    end
//   "MCObjectList"   count → unsigned long; objectAtIndex: (unsigned long) → object, nil past the
//                    end; firstObject → object or nil

#include <string>
#include <vector>

#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kStringListClassName = "MCStringList";
inline constexpr const char* kObjectListClassName = "MCObjectList";

class StringList final : public objc::Object {
 public:
  explicit StringList(objc::Class* cls, std::vector<std::string> items = {})
      : Object(cls), items_(std::move(items)) {}

  static std::shared_ptr<StringList> make(std::vector<std::string> items);

  const std::vector<std::string>& items() const noexcept { return items_; }
  std::string description() const override;

 private:
  const std::vector<std::string> items_;
};

class ObjectList final : public objc::Object {
 public:
  explicit ObjectList(objc::Class* cls, std::vector<objc::Id> items = {})
      : Object(cls), items_(std::move(items)) {}

  static std::shared_ptr<ObjectList> make(std::vector<objc::Id> items);

  const std::vector<objc::Id>& items() const noexcept { return items_; }
  std::string description() const override;

 private:
  const std::vector<objc::Id> items_;
};

// The texts of a list the runtime handed out; empty for nil or another kind of object.
std::vector<std::string> stringsOf(const objc::Id& list);

// The objects of such a list; empty for nil or another kind of object.
std::vector<objc::Id> objectsOf(const objc::Id& list);

}  // namespace mail
