# zrsp report: its data against zrsp info, and its pages in a real browser
# (headless, network refused), with screenshots kept for people to look at
# in ZRSP_ARTIFACTS_DIR/report (scripts/test.sh: build/artifacts/report).
# Sanitizer builds check the data, and leave the browser to the plain build.
set(ZRSP_ARTIFACTS_DIR "${CMAKE_BINARY_DIR}/artifacts" CACHE PATH "Where tests leave screenshots and the like")
add_test(NAME zrsp_report
  COMMAND bash ${ZRSP_TOOL_TEST_DIR}/report_test.sh $<TARGET_FILE:zrsp> ${ZRSP_TOOL_TEST_DATA} ${PROJECT_SOURCE_DIR}/samples)
if(NOT ZRSP_SANITIZE)
  add_test(NAME zrsp_report_browser
    COMMAND bash ${ZRSP_TOOL_TEST_DIR}/report_browser_test.sh $<TARGET_FILE:zrsp> ${ZRSP_TOOL_TEST_DATA}
            ${PROJECT_SOURCE_DIR}/samples ${ZRSP_ARTIFACTS_DIR}/report)
  set_tests_properties(zrsp_report_browser PROPERTIES TIMEOUT 300)
endif()

# The report's model and writers, against the recording layer.
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(report_model_test report_model_test.cpp)
target_link_libraries(report_model_test PRIVATE zrsp_report GTest::gtest GTest::gtest_main)
target_compile_definitions(report_model_test PRIVATE ZRSP_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")
target_compile_options(report_model_test PRIVATE ${ZRSP_WARNINGS})
gtest_discover_tests(report_model_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
