# Warnings for the project's own code; errors so that none accumulate.
function(vnx2_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Werror
    -Wno-unused-parameter
    -Wno-missing-field-initializers
    # GetProcAddress results are cast to the function types they are.
    -Wno-cast-function-type)
endfunction()
