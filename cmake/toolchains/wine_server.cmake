# Included by tests/CMakeLists.txt when the tests run under Wine: one
# persistent wineserver for the build's prefix serves every test of a ctest
# run. A server of Wine's default persistence stops whenever its last program
# ends, and a test started in that moment fails before it runs. The server
# starts before the first test and stops after the last, whether tests failed
# or not; `ctest -R` with any filter brings both along.
#
# Sets ZK_WINE_TEST_PROPERTIES, the test properties that tie a test to it.
add_test(NAME WineServerStart
         COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${ZK_WINE_PREFIX}
                 /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine_server.sh start ${ZK_WINESERVER})
add_test(NAME WineServerStop
         COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${ZK_WINE_PREFIX}
                 /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine_server.sh stop ${ZK_WINESERVER})
set_tests_properties(WineServerStart PROPERTIES FIXTURES_SETUP WineServer TIMEOUT 60)
set_tests_properties(WineServerStop PROPERTIES FIXTURES_CLEANUP WineServer TIMEOUT 60)
set(ZK_WINE_TEST_PROPERTIES FIXTURES_REQUIRED WineServer)
