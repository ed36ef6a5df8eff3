# Writes the SHA-256 of the built helper into a header, so the installer runs only that helper.
file(SHA256 ${HELPER} digest)
set(text "#pragma once\ninline constexpr const char* kPinnedHelperDigest = \"${digest}\";\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUT} "${text}")
endif()
