# libFuzzer target for the prepared-report reader. Build and run (clang; a few minutes):
#   CC=clang CXX=clang++ cmake -B build-fuzz -DANKETA_FUZZ=ON && cmake --build build-fuzz --target fuzz_prepared_report
#   mkdir -p build-fuzz/corpus-report && build-fuzz/fuzz/fuzz_prepared_report -fork=2 -max_total_time=300 \
#     -artifact_prefix=build-fuzz/ build-fuzz/corpus-report
add_executable(fuzz_prepared_report ${CMAKE_CURRENT_LIST_DIR}/fuzz_prepared_report.cpp)
target_link_libraries(fuzz_prepared_report PRIVATE anketa_core)
target_link_options(fuzz_prepared_report PRIVATE -fsanitize=fuzzer)
