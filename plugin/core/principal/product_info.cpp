/*
 * Holds the product's web address, support address and legal name in an object that the runtime
 * can create and message. The values start as built-in facts, copied in by init, and can be
 * replaced later through the setters. The runtime methods only forward to the C++ accessors, so
 * both ways in use the same mutex. productFact and supportSiteAddress can be used without an
 * instance.
 */
#include "plugin/core/principal/product_info.h"

#include <array>
#include <utility>

namespace qv::core {
namespace {

using objc::SEL;

// The keys are repeated as plain strings in init, so renaming one here alone would leave its field
// empty.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kProductFacts{{
    {"product-url", "https://www.corvanesoftware.test/quorvella"},
    {"support-email", "support@corvanesoftware.test"},
    {"company-name", "Corvane Software, Inc."},
}};

// The lambdas take ProductInfo directly as self, so these methods belong only on the class whose
// factory creates that type.
void addProductInfoMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // Sending init again puts the built-in values back over any that were set. It returns the object
  // itself, as Objective-C callers expect of init.
  add("init", objc::imp([](ProductInfo& self, SEL) {
        self.setProductWebsiteURLString(std::string(productFact("product-url")));
        self.setSupportEmail(std::string(productFact("support-email")));
        self.setCompanyLegalName(std::string(productFact("company-name")));
        return self.self();
      }));
  add("productWebsiteURLString",
      objc::imp([](ProductInfo& self, SEL) { return self.productWebsiteURLString(); }));
  add("setProductWebsiteURLString:", objc::imp([](ProductInfo& self, SEL, std::string value) {
        self.setProductWebsiteURLString(std::move(value));
      }));
  add("supportEmail", objc::imp([](ProductInfo& self, SEL) { return self.supportEmail(); }));
  add("setSupportEmail:", objc::imp([](ProductInfo& self, SEL, std::string value) {
        self.setSupportEmail(std::move(value));
      }));
  add("companyLegalName",
      objc::imp([](ProductInfo& self, SEL) { return self.companyLegalName(); }));
  add("setCompanyLegalName:", objc::imp([](ProductInfo& self, SEL, std::string value) {
        self.setCompanyLegalName(std::move(value));
      }));
}

// Ties the runtime name to the factory that makes the C++ object and to the function that adds its
// methods.
const objc::ClassRegistrar kProductInfoRegistrar{{.name = kProductInfoClassName,
                                                  .factory = objc::instanceFactory<ProductInfo>(),
                                                  .setup = &addProductInfoMethods}};

}  // namespace

// A linear search is enough for so short a table. The view points at string literals and stays
// valid for the whole run; an unknown key gives an empty view.
std::string_view productFact(std::string_view key) {
  for (const auto& [name, value] : kProductFacts) {
    if (name == key) return value;
  }
  return {};
}

std::string_view supportSiteAddress() {
  return "https://www.corvanesoftware.test/quorvella/support";
}

// Returns a copy made while the lock is held, so a setter on another thread cannot change the text
// during the read. A reference would lose that protection.
std::string ProductInfo::productWebsiteURLString() const {
  std::lock_guard lock(mutex_);
  return website_;
}
// The argument is already the setter's own string, so only the move happens under the lock.
void ProductInfo::setProductWebsiteURLString(std::string value) {
  std::lock_guard lock(mutex_);
  website_ = std::move(value);
}
std::string ProductInfo::supportEmail() const {
  std::lock_guard lock(mutex_);
  return supportEmail_;
}
void ProductInfo::setSupportEmail(std::string value) {
  std::lock_guard lock(mutex_);
  supportEmail_ = std::move(value);
}
// Each accessor locks for itself. Reading all three values in turn may therefore mix old and new
// ones if another thread sets them in between.
std::string ProductInfo::companyLegalName() const {
  std::lock_guard lock(mutex_);
  return companyLegalName_;
}
void ProductInfo::setCompanyLegalName(std::string value) {
  std::lock_guard lock(mutex_);
  companyLegalName_ = std::move(value);
}

}  // namespace qv::core
