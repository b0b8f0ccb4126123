# Our own code builds with warnings on and treated as errors.
function(ridenear_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
                                           -Wnull-dereference -Wformat=2 -Werror)
  # At -O3 GCC 12 reports null dereferences inside Boost.Asio and std::function
  # that cannot happen; optimised builds keep them as warnings only.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-error=null-dereference>)
endfunction()
