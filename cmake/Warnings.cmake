# Warnings every target of the project builds with.
add_library(vqc_warnings INTERFACE)
target_compile_options(vqc_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)

# __FILE__ names a source by its path relative to the build directory
# ("../../vpn/Api/ClientIfc.cpp"), the form every log line carries.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=../../)
