# find_package(tarnel-setup): the builder's CMake modules, for include(TarnelSetup) (a
# Windows setup program from `cpack`). Installed in PREFIX/share/tarnel-setup/cmake.
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
