# The Windows build's tests run under Wine, in a Wine prefix of their own under the
# build tree, made fresh by the test run: the fixture wine_prefix makes it and
# starts a persistent wineserver for it (one start for the whole run instead of one
# for each program), and stops that server at the end. Every test of the Windows
# build requires the fixture and runs with GRIS_WINE_ENVIRONMENT.
set(GRIS_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(GRIS_WINE_ENVIRONMENT "WINEPREFIX=${GRIS_WINE_PREFIX};WINEDEBUG=-all")

add_test(NAME wine.start COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix start ${GRIS_WINE_PREFIX})
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 120)
add_test(NAME wine.stop COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix stop ${GRIS_WINE_PREFIX})
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)

# The portable package of the programs (scripts/package-windows), unpacked and run
# from there.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME install.windows_package
         COMMAND ${Python3_EXECUTABLE} -m unittest -v test_windows_package
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/install)
set_tests_properties(install.windows_package PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 300
                     ENVIRONMENT "GRIS_BUILD_DIR=${PROJECT_BINARY_DIR};${GRIS_WINE_ENVIRONMENT}")
