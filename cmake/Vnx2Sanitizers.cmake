# The thread sanitizer, for the tests whose threads share state (the engine's
# and the virtual printer's); the tsan preset turns it on.
include_guard(GLOBAL)

option(VNX2_SANITIZE_THREAD "Build with the thread sanitizer" OFF)

if(VNX2_SANITIZE_THREAD)
  if(VNX2_SANITIZE OR VNX2_FUZZ)
    message(FATAL_ERROR "VNX2_SANITIZE_THREAD does not combine with the address sanitizer (VNX2_SANITIZE, VNX2_FUZZ)")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
