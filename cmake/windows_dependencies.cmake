# The libraries of the Windows build, under the names the Linux build finds them by,
# from the same Debian packages: CLI11, Boost (Asio and Beast) and nlohmann-json
# (header-only), stb_image (its decoder compiled
# from Debian's header by src/picture/stb_image_decoder.cc) and GoogleTest with
# GoogleMock, built from their sources with this toolchain. The headers are reached
# through a staging folder of links in the build tree, never through /usr/include,
# whose C headers would shadow mingw-w64's own.
set(GRIS_STAGING_DIR ${CMAKE_BINARY_DIR}/windows-staging)
file(MAKE_DIRECTORY ${GRIS_STAGING_DIR}/include ${GRIS_STAGING_DIR}/stb)

function(gris_stage_link source link)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing: scripts/build-windows installs it")
  endif()
  file(CREATE_LINK ${source} ${link} SYMBOLIC)
endfunction()

gris_stage_link(/usr/include/CLI ${GRIS_STAGING_DIR}/include/CLI)
gris_stage_link(/usr/include/boost ${GRIS_STAGING_DIR}/include/boost)
gris_stage_link(/usr/include/nlohmann ${GRIS_STAGING_DIR}/include/nlohmann)
gris_stage_link(/usr/include/stb/stb_image.h ${GRIS_STAGING_DIR}/stb/stb_image.h)

# find_package(CLI11 CONFIG), find_package(Boost CONFIG), find_package(nlohmann_json
# CONFIG) and find_package(GTest) of the project's folders find these first, ahead of
# any search, as CMake lets a build redirect a package.
set(redirects ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR})

# The package `file_name` (its config file's name in lower case) as the header-only
# library `target`, its headers in the staging folder.
function(gris_redirect_headers file_name target)
  file(WRITE ${redirects}/${file_name}-config.cmake "
if(NOT TARGET ${target})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${GRIS_STAGING_DIR}/include)
endif()
")
endfunction()

gris_redirect_headers(cli11 CLI11::CLI11)
gris_redirect_headers(boost Boost::boost)
gris_redirect_headers(nlohmann_json nlohmann_json::nlohmann_json)
file(WRITE ${redirects}/gtest-config.cmake "# GTest::gtest, GTest::gmock and GTest::gtest_main: cmake/windows_dependencies.cmake\n")

# stb_image: the header here, its decoder compiled into the library that reads
# picture files (src/picture, platform_sources_win32).
add_library(PkgConfig::STB INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::STB PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES ${GRIS_STAGING_DIR}/stb)

if(GRIS_BUILD_TESTS)
  # Built as the programs are, static; not installed with them.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # It names its libraries GTest::gtest, GTest::gmock and GTest::gtest_main itself.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(library GTest::gtest GTest::gmock GTest::gtest_main)
    if(NOT TARGET ${library})
      message(FATAL_ERROR "/usr/src/googletest made no ${library}")
    endif()
  endforeach()
endif()
