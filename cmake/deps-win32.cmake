# zlib comes from Debian's mingw package; libbzip2 1.0.8 is compiled from Debian's
# source package (fetched at configure time), both small: the stub carries them.
find_library(TARNEL_ZLIB_A NAMES libz.a REQUIRED)
find_path(TARNEL_ZLIB_INCLUDE zlib.h REQUIRED)
add_library(tarnel_zlib INTERFACE)
target_link_libraries(tarnel_zlib INTERFACE ${TARNEL_ZLIB_A})
target_include_directories(tarnel_zlib INTERFACE ${TARNEL_ZLIB_INCLUDE})

set(TARNEL_BZIP2_DIR ${CMAKE_SOURCE_DIR}/build/deps CACHE PATH "Where bzip2-1.0.8/ is unpacked")
if(NOT EXISTS ${TARNEL_BZIP2_DIR}/bzip2-1.0.8/bzlib.h)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-bzip2.sh ${TARNEL_BZIP2_DIR}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "bzip2 source not available; run scripts/install-deps.sh first")
  endif()
endif()
set(bzsrc ${TARNEL_BZIP2_DIR}/bzip2-1.0.8)
add_library(tarnel_bz2 STATIC
  ${bzsrc}/blocksort.c ${bzsrc}/huffman.c ${bzsrc}/crctable.c ${bzsrc}/randtable.c
  ${bzsrc}/compress.c ${bzsrc}/decompress.c ${bzsrc}/bzlib.c)
target_compile_definitions(tarnel_bz2 PUBLIC BZ_NO_STDIO)
target_compile_options(tarnel_bz2 PRIVATE -Os -ffunction-sections -fdata-sections -w)
target_include_directories(tarnel_bz2 PUBLIC ${bzsrc})

# GoogleTest for the Wine tests, built with this toolchain.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
