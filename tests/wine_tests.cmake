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
