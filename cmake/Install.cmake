# cmake --install: the library, the public headers, the jar of the Java
# classes and a CMake package, so that a C or C++ caller can write
#   find_package(tagwell REQUIRED)
#   target_link_libraries(app PRIVATE tagwell::tagwell)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(tagwell INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# Off Android the library needs Debian's liblog, which lies off the loader's
# path: the installed library keeps the folder it was linked against.
set_target_properties(tagwell PROPERTIES INSTALL_RPATH_USE_LINK_PATH ON)
install(TARGETS tagwell EXPORT tagwellTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/tagwell DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
# The Wireshark dissector of the line captures (TAGWELL_CAPTURE).
install(FILES wireshark/tagwell.lua DESTINATION ${CMAKE_INSTALL_DATADIR}/tagwell/wireshark)
set(tagwell_jar_destination "")
if(TARGET tagwell_jar)
  set(tagwell_jar_destination ${CMAKE_INSTALL_DATADIR}/java)
  install_jar(tagwell_jar DESTINATION ${tagwell_jar_destination})
endif()

# The licence and the changes beside the Javadoc.
install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tagwell)

# pkg-config: pkg-config --cflags --libs tagwell, and --modversion.
file(RELATIVE_PATH tagwell_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/tagwell.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tagwell.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tagwell.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(tagwell_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tagwell)
install(EXPORT tagwellTargets NAMESPACE tagwell:: DESTINATION ${tagwell_package_dir})
configure_package_config_file(cmake/tagwellConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tagwellConfig.cmake
  INSTALL_DESTINATION ${tagwell_package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tagwellConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tagwellConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/tagwellConfigVersion.cmake
  DESTINATION ${tagwell_package_dir})
