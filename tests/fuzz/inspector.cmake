ombrino_fuzzer(fuzz_inspector SOURCES ${CMAKE_CURRENT_LIST_DIR}/InspectorFuzz.cpp)
