ombrino_fuzzer(fuzz_ledger SOURCES ${CMAKE_CURRENT_LIST_DIR}/LedgerFuzz.cpp)
