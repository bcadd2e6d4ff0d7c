ombrino_fuzzer(fuzz_archive SOURCES ${CMAKE_CURRENT_LIST_DIR}/ArchiveFuzz.cpp LIBS ombrino_platform)
