# Hardening of every program: stack protector, read-only relocations bound at start-up, and
# checked string and memory functions. _FORTIFY_SOURCE needs optimisation (gcc warns without
# it, an error under -Werror) and fights the sanitizers' own interceptors, so it is applied to
# optimised builds without the sanitizers only.
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(NOT VEMORA_SANITIZE)
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
endif()
