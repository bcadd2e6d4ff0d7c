ombrino_fuzzer(fuzz_update_feed SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateFeedFuzz.cpp)
