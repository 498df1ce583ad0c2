// Starting a program from a test under Wine.
#pragma once

#include <windows.h>

namespace dashtab::testing {

// CreateProcessW with the same arguments, tried up to three times while it
// fails with ERROR_INTERNAL_ERROR: Wine gives that when the new process
// ended before its start-up was done, before any code of the program ran
// (now and then on a loaded machine), so it says nothing of the program.
template <class... Arguments>
BOOL StartProcess(Arguments... arguments) {
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(arguments...)) {
      return TRUE;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) {
      return FALSE;
    }
  }
}

}  // namespace dashtab::testing
