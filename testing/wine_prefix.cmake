# A CTest fixture that prepares one Wine prefix under the build tree for the tests that
# name it, and stops its wineserver when they are done.
set(LUNVARK_WINE_TOOLS ${CMAKE_CURRENT_LIST_DIR})

function(lunvark_wine_prefix_fixture fixture prefix)
  add_test(NAME ${fixture}_setup COMMAND ${LUNVARK_WINE_TOOLS}/wine-prefix ${prefix})
  # No server left running is the ordinary case, and no failure.
  add_test(NAME ${fixture}_cleanup COMMAND sh -c "wineserver -k 2>/dev/null; exit 0")
  set_tests_properties(${fixture}_setup PROPERTIES
    FIXTURES_SETUP ${fixture} LABELS windows TIMEOUT 600)
  set_tests_properties(${fixture}_cleanup PROPERTIES
    FIXTURES_CLEANUP ${fixture} LABELS windows TIMEOUT 60
    ENVIRONMENT "WINEPREFIX=${prefix}")
endfunction()
