# qvc_version: a header with the program's version, generated from project()'s VERSION.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/version/qvc/version.h @ONLY)
add_library(qvc_version INTERFACE)
target_include_directories(qvc_version INTERFACE ${CMAKE_BINARY_DIR}/generated/version)
