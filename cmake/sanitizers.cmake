# AddressSanitizer and UndefinedBehaviorSanitizer over everything the build
# compiles and links (GoogleTest built from source included), and any
# undefined behaviour ends the run instead of being reported and let pass.
option(COMMA2CRLF_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(COMMA2CRLF_SANITIZE)
  set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${sanitize_flags} -fno-omit-frame-pointer)
  add_link_options(${sanitize_flags})
endif()
