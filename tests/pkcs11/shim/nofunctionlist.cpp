// A shared library that looks like a Cryptoki module but exports no
// C_GetFunctionList.
extern "C" __attribute__((visibility("default"))) unsigned long C_Initialize(void*) { return 0; }
