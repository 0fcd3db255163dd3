# The fuzz harness's own sources, for the fuzz targets and for the robustness
# suite, which replays the regression corpus through them without libFuzzer.
set(ZK_FUZZ_HARNESS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/harness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/harness_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/read_targets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/round_trip_target.cpp)
# The PNG targets, which drive zkimg's own library (zkimg_lib) where it reads
# PNG with libpng: built with ZK_FUZZ_PNG defined.
set(ZK_FUZZ_PNG_SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_targets.cpp)
