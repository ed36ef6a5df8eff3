#pragma once

// The principal instance's record of product facts, runtime class "MRPProductInfo": the product's
// web-site address, the maker's support address and the maker's legal name, each a string property
// that may be read and written from any thread (productWebsiteURLString, supportEmail,
// companyLegalName and their setters). `init` fills them from the fixed table below.
//
// The maker's support site, opened from the plug-in's menu, is a setting beside them.

#include <mutex>
#include <string>
#include <string_view>

#include "platform/objc/runtime.h"

namespace qv::core {

inline constexpr const char* kProductInfoClassName = "MRPProductInfo";

// The fixed table the record is filled from.
std::string_view productFact(std::string_view key);  // "product-url", "support-email",
                                                     // "company-name"; empty for another key
// The maker's support site.
std::string_view supportSiteAddress();

class ProductInfo : public objc::Object {
 public:
  explicit ProductInfo(objc::Class* cls) noexcept : Object(cls) {}

  std::string productWebsiteURLString() const;
  void setProductWebsiteURLString(std::string value);
  std::string supportEmail() const;
  void setSupportEmail(std::string value);
  std::string companyLegalName() const;
  void setCompanyLegalName(std::string value);

 private:
  mutable std::mutex mutex_;
  std::string website_;
  std::string supportEmail_;
  std::string companyLegalName_;
};

}  // namespace qv::core
