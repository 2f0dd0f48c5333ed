// Never run: a program that registers a structured exception handler on the 32-bit handler chain,
// so that the test's search for such code is seen to find it.
#include <windows.h>

EXCEPTION_DISPOSITION __cdecl FixtureHandler(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
  return ExceptionContinueSearch;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  void* handler = reinterpret_cast<void*>(&FixtureHandler);
  __asm__ volatile(
      "pushl %0\n\t"
      "pushl %%fs:0\n\t"
      "movl %%esp, %%fs:0\n\t"
      "movl (%%esp), %%eax\n\t"
      "movl %%eax, %%fs:0\n\t"
      "addl $8, %%esp"
      :
      : "r"(handler)
      : "eax", "memory");
  return 0;
}
