# The libftdi1 driver, and its hardware-free parts (receive buffer, list order, translations).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBFTDI1 REQUIRED IMPORTED_TARGET libftdi1)
add_library(korva_ftdi STATIC ftdi_driver.cpp ftdi_support.cpp)
target_link_libraries(korva_ftdi PUBLIC korva_link PkgConfig::LIBFTDI1)
