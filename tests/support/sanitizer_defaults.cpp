// Sanitizer settings built into every test program, so that running a test
// binary by hand behaves as under ./test.sh. Tests ask for impossible sizes
// on purpose and expect the library's out-of-memory error, not an abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:halt_on_error=1:detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
extern "C" const char* __tsan_default_options() { return "halt_on_error=1:allocator_may_return_null=1"; }
