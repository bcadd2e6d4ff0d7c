ombrino_fuzzer(fuzz_manifest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ManifestFuzz.cpp)
