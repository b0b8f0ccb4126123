# Our own code builds with warnings on. The presets and CI also treat them
# as errors (RIDENEAR_WERROR); a plain build (the way users and packagers
# build) does not, so that a newer or older compiler's new warning cannot
# stop it.
option(RIDENEAR_WERROR "Treat compiler warnings in our own code as errors" OFF)

function(ridenear_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
                                           -Wnull-dereference -Wformat=2)
  if(RIDENEAR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # At -O3 GCC 12 reports null dereferences inside Boost.Asio and
    # std::function that cannot happen; optimised builds keep them as
    # warnings only.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-error=null-dereference>)
  endif()
endfunction()
