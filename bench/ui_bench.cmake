# The UI benchmark's own program: the program's encoding and clearing timed
# over 4800 real check boxes. bench/ui_bench.py runs it beside the figures it
# takes from the running program.
add_executable(encode_bench encode_bench.cpp)
target_link_libraries(encode_bench PRIVATE tavrinek_core)
target_include_directories(encode_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(encode_bench PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
