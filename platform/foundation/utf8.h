#pragma once

// Writing a code point as UTF-8. A surrogate or a value past U+10FFFF is written as U+FFFD, so the
// text stays valid UTF-8 whatever the source held.

#include <string>

namespace ns {

void appendUtf8(std::string& out, char32_t code);

}  // namespace ns
