# AddressSanitizer and UndefinedBehaviorSanitizer over everything the build
# compiles and links (GoogleTest built from source included), and any
# undefined behaviour ends the run instead of being reported and let pass.
option(COMMA2CRLF_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(COMMA2CRLF_SANITIZE)
  set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${sanitize_flags} -fno-omit-frame-pointer)
  add_link_options(${sanitize_flags})
endif()

# ThreadSanitizer, for the run's two threads: the conversion and its tests
# only (the tsan preset builds nothing else), since Qt's own libraries are
# not built with it and would only report themselves.
option(COMMA2CRLF_SANITIZE_THREADS "Build with ThreadSanitizer" OFF)
if(COMMA2CRLF_SANITIZE_THREADS)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
