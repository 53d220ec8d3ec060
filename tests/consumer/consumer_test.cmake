# Installs the build tree into a fresh prefix, moves the prefix elsewhere (the installed
# files must not depend on where they were put), and builds and runs the test client against
# it: through pkg-config and through find_package(kaldrix) with the build's own compiler
# and flags; on Windows also against each import library, and, given clang and lld-link, as
# an MSVC-style program against KALDRIX.lib. Each client must scale correctly, and each
# Windows program must import the module by ordinal. The installed tool must run from the
# moved prefix.
#
# cmake -D BUILD_DIR=... -D WORK_DIR=... -D SOURCE_DIR=... -D VERSION=... -D LIBDIR=...
#       -D WINDOWS=ON|OFF -D POINTER_SIZE=4|8 -D C_COMPILER=... -D "C_FLAGS=..."
#       -D "LINK_FLAGS=..." -D TOOLCHAIN_FILE=... -D GENERATOR=... -D MAKE_PROGRAM=...
#       -D "EMULATOR=..." -D PKG_CONFIG=... -D OBJDUMP=...
#       [-D CLANG=... -D LLD_LINK=... -D LLVM_DLLTOOL=...] -P consumer_test.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# run_client(EXE EXPECTED_REGEX): the program, under the emulator if there is one.
function(run_client exe expected)
  get_filename_component(dir ${exe} DIRECTORY)
  if(WINDOWS)
    # The module beside the program, as a Windows program is deployed.
    file(COPY ${PREFIX}/bin/KALDRIX.dll DESTINATION ${dir})
    run(${EMULATOR} ${exe})
  else()
    run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${PREFIX}/${LIBDIR} ${exe})
  endif()
  if(NOT run_output MATCHES "${expected}")
    message(FATAL_ERROR "${exe} printed:\n${run_output}\nnot: ${expected}")
  endif()
  message(STATUS "${exe}: ${run_output}")
  if(WINDOWS)
    # The ten functions imported from KALDRIX.dll by ordinal, none by name.
    run(${OBJDUMP} -p ${exe})
    string(REGEX MATCH "DLL Name: KALDRIX.dll\n[^\n]*\n(\t[^\n]+\n)+" imports "${run_output}")
    # (objdump prints the 64-bit ordinals in hexadecimal: 10 is a.)
    string(REGEX MATCHALL "\n\t80+[1-9a]\t +0*([1-9]|10|a)  <none>" ordinals "${imports}")
    string(REGEX MATCHALL "\n\t[^\n]+" entries "${imports}")
    list(LENGTH ordinals by_ordinal)
    list(LENGTH entries all)
    if(NOT by_ordinal EQUAL 10 OR NOT all EQUAL 11)
      message(FATAL_ERROR "${exe} does not import the ten functions by ordinal:\n${imports}")
    endif()
  endif()
endfunction()

# The flags and the emulator come as command lines.
separate_arguments(C_FLAGS UNIX_COMMAND "${C_FLAGS}")
separate_arguments(LINK_FLAGS UNIX_COMMAND "${LINK_FLAGS}")
separate_arguments(EMULATOR UNIX_COMMAND "${EMULATOR}")
string(REGEX MATCH "^[0-9]+" major ${VERSION})
set(client_output "kaldrix ${VERSION}: ScalerResize returned 4, 0 of 192 samples wrong; kaldrix_scale 0 wrong; kaldrix_scale16 0 wrong; module ${VERSION}")
set(INSTALLED ${WORK_DIR}/installed)
set(PREFIX ${WORK_DIR}/moved)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${INSTALLED})
file(RENAME ${INSTALLED} ${PREFIX})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(JOIN files "\n  " listing)
message(STATUS "installed:\n  ${listing}")

set(expected include/kaldrix.h ${LIBDIR}/pkgconfig/kaldrix.pc
    ${LIBDIR}/cmake/kaldrix/kaldrixConfig.cmake
    ${LIBDIR}/cmake/kaldrix/kaldrixConfigVersion.cmake share/doc/kaldrix/LICENSE
    share/doc/kaldrix/THIRD-PARTY-NOTICES)
if(WINDOWS)
  list(APPEND expected bin/KALDRIX.dll bin/kaldrix-scale.exe ${LIBDIR}/KALDRIX.dll.a
       ${LIBDIR}/KALDRIX.lib)
else()
  list(APPEND expected bin/kaldrix-scale ${LIBDIR}/libkaldrix.so.${VERSION}
       ${LIBDIR}/libkaldrix.so.${major} ${LIBDIR}/libkaldrix.so)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(NOT WINDOWS)
  # The usual chain: the link-time name to the soname to the file.
  file(READ_SYMLINK ${PREFIX}/${LIBDIR}/libkaldrix.so dev_link)
  file(READ_SYMLINK ${PREFIX}/${LIBDIR}/libkaldrix.so.${major} soname_link)
  if(NOT dev_link STREQUAL "libkaldrix.so.${major}" OR
     NOT soname_link STREQUAL "libkaldrix.so.${VERSION}")
    message(FATAL_ERROR "link chain libkaldrix.so -> ${dev_link} -> ${soname_link}")
  endif()
  run(${OBJDUMP} -p ${PREFIX}/${LIBDIR}/libkaldrix.so.${VERSION})
  if(NOT run_output MATCHES "SONAME +libkaldrix\\.so\\.${major}\n")
    message(FATAL_ERROR "the module's soname is not libkaldrix.so.${major}")
  endif()
endif()

# The installed tool, from the moved prefix alone.
if(WINDOWS)
  run(${EMULATOR} ${PREFIX}/bin/kaldrix-scale.exe --version)
else()
  # Its only search path is the prefix's own library folder.
  run(${OBJDUMP} -p ${PREFIX}/bin/kaldrix-scale)
  string(REGEX MATCHALL "(RPATH|RUNPATH) +[^\n]*" paths "${run_output}")
  string(REGEX REPLACE " +" " " paths "${paths}")
  file(RELATIVE_PATH lib_from_bin ${PREFIX}/bin ${PREFIX}/${LIBDIR})
  if(NOT paths STREQUAL "RUNPATH $ORIGIN/${lib_from_bin}")
    message(FATAL_ERROR "the installed tool's search path is: ${paths}")
  endif()
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${PREFIX}/bin/kaldrix-scale --version)
endif()
if(NOT run_output MATCHES "kaldrix-scale ${VERSION}")
  message(FATAL_ERROR "the installed tool printed: ${run_output}")
endif()

# kaldrix.pc names the prefix it was installed under, with plain paths.
file(READ ${PREFIX}/${LIBDIR}/pkgconfig/kaldrix.pc pc_text)
if(NOT pc_text MATCHES "(^|\n)prefix=${INSTALLED}\n" OR pc_text MATCHES "\\.\\.")
  message(FATAL_ERROR "kaldrix.pc:\n${pc_text}")
endif()
# pkg-config, seeing only the installed kaldrix.pc, in the tree moved since: --define-prefix
# takes the prefix from where the file lies.
run(${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_PATH PKG_CONFIG_LIBDIR=${PREFIX}/${LIBDIR}/pkgconfig
    ${PKG_CONFIG} --define-prefix --cflags --libs kaldrix)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
set(exe_suffix "")
if(WINDOWS)
  set(exe_suffix .exe)
endif()
set(client ${SOURCE_DIR}/client.c)
file(MAKE_DIRECTORY ${WORK_DIR}/pkg-config ${WORK_DIR}/KALDRIX.dll.a ${WORK_DIR}/KALDRIX.lib)
run(${C_COMPILER} ${C_FLAGS} -std=c89 -pedantic -Wall -Wextra -Werror ${client} ${pc_flags}
    ${LINK_FLAGS} -o ${WORK_DIR}/pkg-config/client${exe_suffix})
run_client(${WORK_DIR}/pkg-config/client${exe_suffix} "${client_output}")

# find_package(kaldrix) in a project of its own.
set(toolchain)
if(TOOLCHAIN_FILE)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
list(JOIN C_FLAGS " " c_flags)
list(JOIN LINK_FLAGS " " link_flags)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/project -B ${WORK_DIR}/cmake -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} ${toolchain} "-DCMAKE_C_FLAGS=${c_flags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}" -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCLIENT_SOURCE=${client})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
run_client(${WORK_DIR}/cmake/client${exe_suffix} "${client_output}")

if(NOT WINDOWS)
  if(POINTER_SIZE EQUAL 4)
    # A project for the host's own 64-bit processes must not take the 32-bit package.
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/project -B ${WORK_DIR}/host
                            -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
                            -DCMAKE_PREFIX_PATH=${PREFIX} -DCLIENT_SOURCE=${client}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(status EQUAL 0 OR NOT err MATCHES "kaldrixConfig.cmake, version: ${VERSION} \\(32bit\\)")
      message(FATAL_ERROR "a 64-bit project was not refused the 32-bit package:\n${out}${err}")
    endif()
  endif()
  return()
endif()

# Each import library named directly.
foreach(library KALDRIX.dll.a KALDRIX.lib)
  run(${C_COMPILER} ${C_FLAGS} -I${PREFIX}/include ${client} ${PREFIX}/${LIBDIR}/${library}
      ${LINK_FLAGS} -o ${WORK_DIR}/${library}/client.exe)
  run_client(${WORK_DIR}/${library}/client.exe "${client_output}")
endforeach()

# An MSVC-style program: clang for the MSVC target, lld-link with its defaults (/SAFESEH
# on 32-bit x86 among them), KALDRIX.lib and a kernel32 import library made here.
if(NOT CLANG OR NOT LLD_LINK OR NOT LLVM_DLLTOOL)
  message(STATUS "no clang, lld-link or llvm-dlltool: the MSVC-style link is not tried")
  return()
endif()
set(msvc ${WORK_DIR}/msvc)
file(MAKE_DIRECTORY ${msvc})
if(POINTER_SIZE EQUAL 8)
  set(msvc_target x86_64-pc-windows-msvc)
  set(msvc_machine i386:x86-64)
  file(WRITE ${msvc}/kernel32.def "LIBRARY kernel32.dll\nEXPORTS\nGetStdHandle\nWriteFile\nExitProcess\n")
else()
  set(msvc_target i686-pc-windows-msvc)
  set(msvc_machine i386)
  file(WRITE ${msvc}/kernel32.def
       "LIBRARY kernel32.dll\nEXPORTS\nGetStdHandle@4\nWriteFile@20\nExitProcess@4\n")
endif()
run(${LLVM_DLLTOOL} -m ${msvc_machine} -k -d ${msvc}/kernel32.def -l ${msvc}/kernel32.lib)
run(${CLANG} --target=${msvc_target} -ffreestanding -O1 -Wall -Werror -I${PREFIX}/include
    -c ${SOURCE_DIR}/msvc_client.c -o ${msvc}/client.obj)
run(${LLD_LINK} /nologo /subsystem:console /entry:ClientStart /nodefaultlib
    /out:${msvc}/client.exe ${msvc}/client.obj ${PREFIX}/${LIBDIR}/KALDRIX.lib
    ${msvc}/kernel32.lib)
run_client(${msvc}/client.exe "MSVC-style client: all samples right")
