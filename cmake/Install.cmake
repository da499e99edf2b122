# What "cmake --install" puts under the install root (CMAKE_INSTALL_PREFIX, by
# default /opt/varek/qorvelclient, the root the program reads; DESTDIR is honoured):
#
#   bin/example, bin/libvqc_http_module.so, bin/libvqc_netmgr_module.so
#                         the program and its modules, which it loads from its own folder
#   debuglogconfig.json   the verbose log levels, every component at 0
#   include/qorvelclient/ the API's public headers and the headers they include
#   lib/                  the program-side libraries an application links
#   lib/cmake/qorvelclient/
#                         the CMake package: find_package(qorvelclient) gives
#                         qorvelclient::api, with the link options that let a program
#                         load the HTTP module (vqc_http_module_host does the same here)

if(NOT CMAKE_INSTALL_PREFIX STREQUAL VQC_INSTALL_ROOT)
  message(STATUS "Installing into ${CMAKE_INSTALL_PREFIX}: the program reads its profiles, "
                 "local policy and log configuration from ${VQC_INSTALL_ROOT} all the same")
endif()
set(VQC_PACKAGE_DIR lib/cmake/qorvelclient)

install(TARGETS example RUNTIME DESTINATION bin)
install(TARGETS vqc_http_module vqc_netmgr_module LIBRARY DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/vpn/Common/Foundation/Logging/debuglogconfig.json DESTINATION .)

# vqc_header_closure(OUT HEADER...): the headers (paths below vpn/) with every header
# of ours that they include, directly or not.
function(vqc_header_closure out)
  set(roots ${PROJECT_SOURCE_DIR}/vpn ${PROJECT_SOURCE_DIR}/vpn/include)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/vpn/ OUTPUT_VARIABLE pending)
  set(found "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    list(APPEND found ${header})
    file(STRINGS ${header} includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" name "${line}")
      foreach(root IN LISTS roots)
        if(EXISTS ${root}/${name})
          list(APPEND pending ${root}/${name})
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The public headers: the API class and the types its operations and callbacks
# hand to an application, and the secure string, pipe and status codes that the
# example program uses (its named point for tests is built into test builds only).
# They are installed at the paths they are included by (below vpn/, and the shared
# headers of vpn/include/ at the top).
vqc_header_closure(public_headers
  Api/Surface/ClientIfc.h
  Api/Model/ConnectPromptInfo.h Api/Model/PromptEntry.h Api/Model/VPNStats.h Api/Model/ProtocolInfo.h
  Api/Config/PreferenceInfo.h Api/Config/Preference.h
  Common/Foundation/Utility/SecureString.h Common/Foundation/Utility/AutoPipe.h include/StatusCodes.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${public_headers})
foreach(header IN LISTS public_headers)
  cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/vpn OUTPUT_VARIABLE relative)
  cmake_path(GET relative PARENT_PATH folder)
  if(folder STREQUAL "include")
    set(folder "")
  endif()
  install(FILES ${header} DESTINATION include/qorvelclient/${folder})
endforeach()

# The program side of the library, which an application links; the HTTP module's
# libraries are in the module.
set(VQC_API_LIBRARIES vqc_api vqc_engine vqc_connectmgr vqc_posture vqc_apicerts vqc_scripting vqc_gateway
  vqc_httploader vqc_proxyrecord vqc_sdi vqc_config vqc_apimodel vqc_messages vqc_ipc vqc_crypt vqc_l10n
  vqc_manifest vqc_foundation)
add_library(vqc_application INTERFACE)
set_target_properties(vqc_application PROPERTIES EXPORT_NAME api)
target_link_libraries(vqc_application INTERFACE vqc_api ${VQC_HTTP_MODULE_PROGRAM_LIBRARIES})
target_include_directories(vqc_application INTERFACE $<INSTALL_INTERFACE:include/qorvelclient>)
target_link_options(vqc_application INTERFACE
  "$<INSTALL_INTERFACE:LINKER:$<INSTALL_PREFIX>/${VQC_PACKAGE_DIR}/http_module_imports.ld>"
  "$<INSTALL_INTERFACE:LINKER:--dynamic-list=$<INSTALL_PREFIX>/${VQC_PACKAGE_DIR}/http_module_exports.list>")
install(TARGETS vqc_application ${VQC_API_LIBRARIES} vqc_warnings EXPORT qorvelclientTargets ARCHIVE DESTINATION lib)
install(EXPORT qorvelclientTargets NAMESPACE qorvelclient:: DESTINATION ${VQC_PACKAGE_DIR})
install(FILES ${VQC_HTTP_MODULE_IMPORTS} ${VQC_HTTP_MODULE_EXPORTS} ${PROJECT_SOURCE_DIR}/cmake/qorvelclientConfig.cmake
  DESTINATION ${VQC_PACKAGE_DIR})
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/qorvelclientConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/qorvelclientConfigVersion.cmake DESTINATION ${VQC_PACKAGE_DIR})
