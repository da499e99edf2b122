# The client API for applications:
#
#     find_package(qorvelclient REQUIRED)
#     target_link_libraries(myapp PRIVATE qorvelclient::api)
#
# qorvelclient::api brings the public headers (include/qorvelclient), the program-side
# libraries and the link options with which a program loads the HTTP module: it
# exports what the module takes from it. The program finds the modules beside
# itself, else in the install root's bin/.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
set(Boost_USE_STATIC_LIBS ON)
find_dependency(Boost 1.74 COMPONENTS regex)
find_dependency(PkgConfig)
if(NOT TARGET PkgConfig::SYSTEMD)
  pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/qorvelclientTargets.cmake)
