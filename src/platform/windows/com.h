// COM for the window program: the thread's apartment, interface pointers
// and the strings COM allocates, each owned by a small guard.
#pragma once

#include <objbase.h>

#include <type_traits>
#include <utility>

namespace dashtab::win {

// The calling thread in a single-threaded apartment for the guard's life,
// as the shell's dialogs and the taskbar want. A thread already in one
// joins it; the guard undoes only what its own call did.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) {
      CoUninitialize();
    }
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // False when the thread is in a multithreaded apartment already, where
  // apartment-bound objects may still be made, through the system's proxy.
  bool entered() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

// One reference to a COM interface, released at the end. Move-only.
template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    reset(std::exchange(other.pointer_, nullptr));
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  I* get() const { return pointer_; }
  I* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  void reset(I* pointer = nullptr) {
    if (I* old = std::exchange(pointer_, pointer)) {
      old->Release();
    }
  }
  // Releases what is held and hands out the slot for a function that fills it.
  I** put() {
    reset();
    return &pointer_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  // The same object through another of its interfaces; empty when it has none.
  template <class Other>
  ComPtr<Other> As() const {
    ComPtr<Other> other;
    if (pointer_) {
      pointer_->QueryInterface(__uuidof(Other), other.put_void());
    }
    return other;
  }

 private:
  I* pointer_ = nullptr;
};

// A string COM allocated for the caller (a shell item's path), freed with
// CoTaskMemFree.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }

  const wchar_t* get() const { return text_; }
  wchar_t** put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }

 private:
  wchar_t* text_ = nullptr;
};

static_assert(std::is_nothrow_move_constructible_v<ComPtr<IUnknown>>);
static_assert(!std::is_copy_constructible_v<ComPtr<IUnknown>>);

}  // namespace dashtab::win
