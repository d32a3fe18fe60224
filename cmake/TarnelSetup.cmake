# A Windows setup program from a CMake project's install tree: `cpack -G External` stages
# what `install()` lays out and makes it into one setup.exe with mksetup.
#
#   set(CPACK_PACKAGE_NAME Greeter)                  # the product; the setup's title
#   set(CPACK_PACKAGE_VERSION 1.4.2)                  # up to four numbers
#   set(CPACK_PACKAGE_VENDOR "Example Ltd")           # the version block's company
#   set(CPACK_TARNEL_PROJECT ${CMAKE_SOURCE_DIR}/setup.toml)  # optional: texts, look, shortcuts
#   include(TarnelSetup)   # found through CMAKE_MODULE_PATH or CMAKE_PREFIX_PATH
#   include(CPack)
#
# The project file, when given, is the setup's project with everything but the files: the
# staged install tree gives those, as one [[file]] table of its whole folder added after
# the project's text. A project that writes @TARNEL_STAGED@ (the staged folder) names
# the staged files itself instead, to give single files shortcuts or other rules; the
# project is then read beside its own file, so its relative names stay its own. Without
# a project the setup installs everything into "#Program Files#\<install directory>".
# CPACK_TARNEL_MKSETUP names the builder (default: the one installed beside this file,
# else mksetup on PATH); CPACK_TARNEL_STUB a stub to build with (default: the builder's).
# The setup is CPACK_PACKAGE_FILE_NAME.exe in the build folder.

get_filename_component(_tarnel_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT CPACK_TARNEL_MKSETUP)
  find_program(CPACK_TARNEL_MKSETUP mksetup HINTS "${_tarnel_prefix}/bin")
endif()
if(NOT CPACK_TARNEL_MKSETUP)
  message(FATAL_ERROR "TarnelSetup: mksetup not found; install it or set CPACK_TARNEL_MKSETUP")
endif()
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TarnelSetupPackage.cmake")
if(NOT CPACK_GENERATOR)
  set(CPACK_GENERATOR External)
endif()
