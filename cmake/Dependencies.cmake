# Every third-party library comes from Debian's packages; pkg-config finds most of them.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(SIGCXX REQUIRED IMPORTED_TARGET sigc++-3.0)
pkg_check_modules(GLIBMM REQUIRED IMPORTED_TARGET glibmm-2.68 giomm-2.68)

if(NOT NUVEX_CORE_ONLY)
  pkg_check_modules(GTKMM REQUIRED IMPORTED_TARGET gtkmm-4.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
endif()

if(NUVEX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  if(NOT NUVEX_CORE_ONLY)
    # Window tests press real keys through the X server's XTEST extension.
    pkg_check_modules(XTEST REQUIRED IMPORTED_TARGET xtst x11 gtk4-x11)
  endif()
endif()
