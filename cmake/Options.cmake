# One interface target carries the warnings and the sanitizers for every target.
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wunused -Woverloaded-virtual -Wimplicit-fallthrough)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "")
  target_compile_options(project_options INTERFACE -Werror)
endif()
target_compile_definitions(project_options INTERFACE
  VEMORA_VERSION="${PROJECT_VERSION}")

option(VEMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VEMORA_SANITIZE)
  # Applied globally so that every object, static library and test shares one runtime.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

option(VEMORA_TSAN "Build with ThreadSanitizer (not together with VEMORA_SANITIZE)" OFF)
if(VEMORA_TSAN)
  if(VEMORA_SANITIZE)
    message(FATAL_ERROR "VEMORA_TSAN and VEMORA_SANITIZE exclude each other: use two build folders")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Hardening.cmake)
