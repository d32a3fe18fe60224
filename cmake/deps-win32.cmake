# zlib and libbzip2 are compiled here from Debian's source packages (fetched at configure
# time): small (-Os, a section per function, no unwind tables, which would make the
# linker keep every function they describe, optimised with the stub's code at link time),
# so that the stub carries only what it calls.
set(TARNEL_SOURCES_DIR ${CMAKE_SOURCE_DIR}/build/deps CACHE PATH "Where bzip2-1.0.8/ and zlib/ are unpacked")
if(NOT EXISTS ${TARNEL_SOURCES_DIR}/bzip2-1.0.8/bzlib.h OR NOT EXISTS ${TARNEL_SOURCES_DIR}/zlib/inflate.c)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-sources.sh ${TARNEL_SOURCES_DIR}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zlib and bzip2 sources not available; run scripts/install-deps.sh first")
  endif()
endif()
set(TARNEL_SMALL_C -Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables -flto -ffat-lto-objects
    -mpreferred-stack-boundary=2 -malign-data=abi -w)

# zlib streams only: no gzip wrapper (NO_GZIP), so inflate needs no CRC-32 tables. The
# fixed Huffman tables are built on first use instead of stored (BUILDFIXED, 2 KB less):
# zlib's note that this is not thread-safe does not touch the stub, which decodes on its
# one thread.
set(zsrc ${TARNEL_SOURCES_DIR}/zlib)
add_library(tarnel_zlib STATIC
  ${zsrc}/adler32.c ${zsrc}/compress.c ${zsrc}/crc32.c ${zsrc}/deflate.c ${zsrc}/inffast.c
  ${zsrc}/inflate.c ${zsrc}/inftrees.c ${zsrc}/trees.c ${zsrc}/uncompr.c ${zsrc}/zutil.c)
target_compile_definitions(tarnel_zlib PRIVATE NO_GZIP BUILDFIXED)
target_compile_options(tarnel_zlib PRIVATE ${TARNEL_SMALL_C})
target_include_directories(tarnel_zlib SYSTEM PUBLIC ${zsrc})

# libbzip2 from a copy in the build folder with cmake/patches/bzip2-small-tables.patch
# applied: its CRC and randomisation tables take 2 KB less.
set(bzsrc ${CMAKE_BINARY_DIR}/bzip2-small)
set(bzpatch ${CMAKE_SOURCE_DIR}/cmake/patches/bzip2-small-tables.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bzpatch})
file(SHA256 ${bzpatch} bzpatch_hash)
if(EXISTS ${bzsrc}/patched)
  file(READ ${bzsrc}/patched bzpatched_hash)
endif()
if(NOT bzpatched_hash STREQUAL bzpatch_hash)
  file(REMOVE_RECURSE ${bzsrc})
  file(COPY ${TARNEL_SOURCES_DIR}/bzip2-1.0.8/ DESTINATION ${bzsrc} FILES_MATCHING PATTERN "*.[ch]")
  execute_process(COMMAND patch -p1 -s -d ${bzsrc} -i ${bzpatch} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake/patches/bzip2-small-tables.patch does not apply to ${TARNEL_SOURCES_DIR}/bzip2-1.0.8")
  endif()
  file(WRITE ${bzsrc}/patched ${bzpatch_hash})
endif()
add_library(tarnel_bz2 STATIC
  ${bzsrc}/blocksort.c ${bzsrc}/huffman.c ${bzsrc}/crctable.c ${bzsrc}/randtable.c
  ${bzsrc}/compress.c ${bzsrc}/decompress.c ${bzsrc}/bzlib.c)
target_compile_definitions(tarnel_bz2 PUBLIC BZ_NO_STDIO)
target_compile_options(tarnel_bz2 PRIVATE ${TARNEL_SMALL_C})
target_include_directories(tarnel_bz2 SYSTEM PUBLIC ${bzsrc})

include(${CMAKE_CURRENT_LIST_DIR}/lzma-sdk.cmake)

# GoogleTest for the Wine tests, built with this toolchain.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
