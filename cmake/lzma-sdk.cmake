# The LZMA SDK's C decoder (LZMA2 over LZMA, the x86 branch filter and BCJ2), compiled from
# Debian's 7zip source package (scripts/fetch-sources.sh unpacks only those files into
# lzma-sdk/). One copy of the decoder for every build: the stub, the native tests and the
# fuzz targets decode with the same code. In the stub it is small like zlib and libbzip2
# (TARNEL_SMALL_C, optimised with the stub at link time); natively it is optimised too,
# as the tests decode megabytes with it.
set(TARNEL_SOURCES_DIR ${CMAKE_SOURCE_DIR}/build/deps CACHE PATH "Where bzip2-1.0.8/, zlib/ and lzma-sdk/ are unpacked")
if(NOT EXISTS ${TARNEL_SOURCES_DIR}/lzma-sdk/Lzma2Dec.c OR NOT EXISTS ${TARNEL_SOURCES_DIR}/lzma-sdk/Bcj2Enc.c)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-sources.sh ${TARNEL_SOURCES_DIR}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "LZMA SDK sources not available; run scripts/install-deps.sh first")
  endif()
endif()
set(lzsrc ${TARNEL_SOURCES_DIR}/lzma-sdk)
add_library(tarnel_lzma STATIC ${lzsrc}/LzmaDec.c ${lzsrc}/Lzma2Dec.c ${lzsrc}/Bra86.c ${lzsrc}/Bcj2.c)
target_include_directories(tarnel_lzma SYSTEM PUBLIC ${lzsrc})
# The decoder's loops rolled up (its size option): 2.5 KB less stub for about 6 % more
# decoding time, which the installation's file writes mostly hide.
target_compile_definitions(tarnel_lzma PRIVATE Z7_LZMA_SIZE_OPT)
if(WIN32)
  target_compile_options(tarnel_lzma PRIVATE ${TARNEL_SMALL_C})
elseif(TARNEL_FUZZ)
  # Instrumented like the code over it, so that the fuzzer sees its branches.
  target_compile_options(tarnel_lzma PRIVATE -O1 -w -fsanitize=fuzzer-no-link,address,undefined)
else()
  # Natively the decoder is a library like the system's zlib and libbzip2: optimised and
  # without the sanitizers, so that the benchmarks link it too.
  set_target_properties(tarnel_lzma PROPERTIES COMPILE_OPTIONS "-O2;-w")
endif()
# BCJ2's encoder, for the builder's writer only (natively): the stub never links it.
if(NOT WIN32)
  add_library(tarnel_lzma_encoder STATIC ${lzsrc}/Bcj2Enc.c)
  target_include_directories(tarnel_lzma_encoder SYSTEM PUBLIC ${lzsrc})
  set_target_properties(tarnel_lzma_encoder PROPERTIES COMPILE_OPTIONS "-O2;-w")
endif()
