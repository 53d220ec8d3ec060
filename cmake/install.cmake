# What `cmake --install` puts under the prefix: the module (the DLL in bin/ with its MinGW
# and MSVC import libraries in lib/ on Windows), the header, the tool with its manual page
# and completion, pkg-config's kaldrix.pc, the CMake package kaldrix::kaldrix, the LICENSE
# and the third-party notices.

install(TARGETS kaldrix EXPORT kaldrixTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/kaldrix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
if(KALDRIX_MSVC_IMPORT_LIBRARY)
  install(FILES ${KALDRIX_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT Development)
endif()

install(TARGETS kaldrix-scale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/kaldrix-scale.1)
  install(FILES docs/kaldrix-scale.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(NOT WIN32 AND EXISTS ${PROJECT_SOURCE_DIR}/tools/completion/kaldrix-scale.bash)
  install(FILES tools/completion/kaldrix-scale.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME kaldrix-scale)
endif()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# kaldrix.pc, with the prefix it is installed under written out whole (as `cmake --install
# --prefix` gives it), so that pkg-config prints plain paths. A tree moved elsewhere is found
# with `pkg-config --define-prefix`, which takes the prefix from where the file lies.
# MinGW's linker finds KALDRIX.dll.a for -lKALDRIX.
if(WIN32)
  set(kaldrix_pc_library KALDRIX)
else()
  set(kaldrix_pc_library kaldrix)
endif()
set(KALDRIX_PC_PREFIX "@KALDRIX_PC_PREFIX@")  # filled in at install time
configure_file(cmake/package/kaldrix.pc.in kaldrix.pc.in @ONLY)
install(CODE "
  set(kaldrix_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  string(REGEX REPLACE \"/+$\" \"\" kaldrix_pc_prefix \"\${kaldrix_pc_prefix}\")
  file(READ \"${CMAKE_CURRENT_BINARY_DIR}/kaldrix.pc.in\" kaldrix_pc)
  string(REPLACE \"@KALDRIX_PC_PREFIX@\" \"\${kaldrix_pc_prefix}\" kaldrix_pc \"\${kaldrix_pc}\")
  file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/kaldrix.pc\" \"\${kaldrix_pc}\")
" COMPONENT Development)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kaldrix.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
# The licences of what kaldrix-scale compiles in: CLI11 and stb.
install(FILES THIRD-PARTY-NOTICES DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package. Its version file also refuses a consumer of the other word size.
include(CMakePackageConfigHelpers)
set(kaldrix_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kaldrix)
install(EXPORT kaldrixTargets NAMESPACE kaldrix:: DESTINATION ${kaldrix_cmake_dir}
        COMPONENT Development)
configure_package_config_file(cmake/package/kaldrixConfig.cmake.in kaldrixConfig.cmake
                              INSTALL_DESTINATION ${kaldrix_cmake_dir})
write_basic_package_version_file(kaldrixConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kaldrixConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/kaldrixConfigVersion.cmake
        DESTINATION ${kaldrix_cmake_dir} COMPONENT Development)
