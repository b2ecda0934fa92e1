# One warning policy for every target of the project, on both compilers.
function(qexml3_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wpedantic>)
  if(QEXML3_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
