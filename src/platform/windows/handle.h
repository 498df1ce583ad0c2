// One move-only owner for every kind of Windows handle: the handle type, its
// close function and its invalid value make the kind. Closing at the end or
// on reset keeps the last-error value intact, so a failure can still be
// read after cleanup; Close() is for the owner who needs the close's own
// result.
#pragma once

#include <windows.h>

#include <type_traits>
#include <utility>

namespace dashtab::win {

// The invalid value is given as an integer: a pointer made from one (such as
// INVALID_HANDLE_VALUE) cannot be a template argument.
template <class H, auto Closer, INT_PTR InvalidValue>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(H handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  H get() const { return handle_; }
  bool valid() const { return handle_ != Invalid() && handle_ != H{}; }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  H release() { return std::exchange(handle_, Invalid()); }

  void reset(H handle = Invalid()) {
    H old = std::exchange(handle_, handle);
    if (old != Invalid() && old != H{}) {
      DWORD error = GetLastError();
      Closer(old);
      SetLastError(error);
    }
  }

  // Closes what is held, for an owner to whom a failed close matters (the
  // last write to a file may fail only then): false when the close
  // failed, the system's reason left in the last-error value. True when
  // nothing was held.
  bool Close() requires std::is_same_v<decltype(Closer(H{})), BOOL> {
    const H old = release();
    return old == Invalid() || old == H{} || Closer(old) != FALSE;
  }

  // Closes what is held and hands out the slot for a function that fills it.
  H* put() {
    reset();
    return &handle_;
  }

 private:
  static H Invalid() { return reinterpret_cast<H>(InvalidValue); }

  H handle_ = Invalid();
};

// Kernel objects whose failure value is NULL: threads, events, processes.
using UniqueKernelHandle = UniqueHandle<HANDLE, CloseHandle, 0>;
// Handles whose failure value is INVALID_HANDLE_VALUE: files from CreateFile.
using UniqueFileHandle = UniqueHandle<HANDLE, CloseHandle, -1>;
// Directory searches from FindFirstFile.
using UniqueFindHandle = UniqueHandle<HANDLE, FindClose, -1>;
// Fonts and other GDI objects made by the program.
using UniqueFont = UniqueHandle<HFONT, DeleteObject, 0>;
// Memory the system allocated for the caller with LocalAlloc, such as the
// text of FormatMessage or the array of CommandLineToArgvW.
template <class T>
using UniqueLocal = UniqueHandle<T*, LocalFree, 0>;

static_assert(std::is_nothrow_move_constructible_v<UniqueFileHandle>);
static_assert(!std::is_copy_constructible_v<UniqueFileHandle>);
static_assert(std::is_nothrow_move_constructible_v<UniqueLocal<wchar_t>>);

}  // namespace dashtab::win
