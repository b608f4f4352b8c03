# vantrel_test(<name> LABEL <label> SOURCES <files>... [LIBS <targets>...] [MAIN <main>]
#              [TIMEOUT <seconds>]): one gtest program whose tests ctest finds and labels.
# MAIN is gtest (gtest's own main, the default), gui (a QGuiApplication first, for fonts) or
# widgets (a QApplication first); the Qt mains run offscreen unless the caller chose a platform.
# Every test program knows VANTREL_SHARED_DIR and VANTREL_ARTIFACTS_DIR, and has a state
# directory (XDG_STATE_HOME) of its own.
include(GoogleTest)

function(vantrel_test name)
    cmake_parse_arguments(ARG "" "LABEL;MAIN;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_LABEL OR NOT ARG_SOURCES)
        message(FATAL_ERROR "vantrel_test(${name}): LABEL and SOURCES are needed")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantrel_test_private_state)
    target_compile_definitions(${name} PRIVATE
                               VANTREL_SHARED_DIR="${VANTREL_SHARED_DIR}"
                               VANTREL_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
    vantrel_warnings(${name})
    set(properties LABELS ${ARG_LABEL})
    if(ARG_TIMEOUT)
        list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(NOT ARG_MAIN OR ARG_MAIN STREQUAL "gtest")
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
        gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES ${properties})
    elseif(ARG_MAIN STREQUAL "gui" OR ARG_MAIN STREQUAL "widgets")
        target_link_libraries(${name} PRIVATE vantrel_test_main_${ARG_MAIN} GTest::gtest)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                             PROPERTIES ${properties} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    else()
        message(FATAL_ERROR "vantrel_test(${name}): MAIN is gtest, gui or widgets")
    endif()
endfunction()
