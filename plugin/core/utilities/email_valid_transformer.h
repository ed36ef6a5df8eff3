#pragma once

// Whether a text is an e-mail address: not empty, and the pattern
// "^[A-Za-z0-9._%+-]+@(?:[A-Za-z0-9-]+\.)+[A-Za-z]{2,4}$", compiled case-insensitively, has
// exactly one match in the whole text.
//
// Interface files refer to the transformer by class name, so it is also the runtime class
// "MRPEmailValidTransformer": -transformedValue: takes the text (a boxed text; nil or anything
// else is not an address) and answers a boxed boolean number, +transformedValueClass answers the
// number class ("MRPBoxedValue"), +allowsReverseTransformation answers NO.

#include <string_view>

namespace qv::core {

inline constexpr std::string_view kEmailValidTransformerClassName = "MRPEmailValidTransformer";

class MRPEmailValidTransformer {
 public:
  static bool transformedValue(std::string_view text);
  static bool allowsReverseTransformation() { return false; }
};

}  // namespace qv::core
