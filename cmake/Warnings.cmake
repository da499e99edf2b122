# Warnings every target of the project builds with.
add_library(vqc_warnings INTERFACE)
target_compile_options(vqc_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
