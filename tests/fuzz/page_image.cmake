ombrino_fuzzer(fuzz_page_image SOURCES ${CMAKE_CURRENT_LIST_DIR}/PageImageFuzz.cpp)
