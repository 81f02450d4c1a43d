# The generated database and code table of the end-to-end benchmarks (bench/run.sh), and the
# in-process not-altered report benchmark. Both need the test server (CODREX_TEST_HOST,
# CODREX_TEST_PORT) and are run by hand or by run.sh, never by CTest.
add_library(codrex_bench_db STATIC ${CMAKE_CURRENT_LIST_DIR}/benchdb.cpp)
target_link_libraries(codrex_bench_db PUBLIC codrex_core)
target_compile_definitions(codrex_bench_db PRIVATE
  CODREX_SCHEMA="${CMAKE_SOURCE_DIR}/tests/fixtures/schema.sql")

foreach(name gerar_banco reports_bench)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE codrex_bench_db)
endforeach()
