#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace encdec {

// Overwrites memory with zeros in a way the compiler may not drop, even when
// the memory is never read again (key material about to be released).
void SecureWipe(void* data, std::size_t size) noexcept;

// Called with the bytes about to be wiped, before every wipe; for tests that
// check which key material is wiped, and when. Null (the default) for none.
using WipeObserver = void (*)(std::span<const std::uint8_t> contents);
void SetWipeObserver(WipeObserver observer) noexcept;

// An allocator that wipes every block before handing it back, so that neither
// a container's destruction nor its growth leaves a copy behind.
template <class T>
struct WipingAllocator {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "plain operator new must do");
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    SecureWipe(p, n * sizeof(T));
    ::operator delete(p);
  }

  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Key bytes on the heap: wiped when released, also when they grow.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Fixed-size key state (subkeys, permutations) that wipes itself when the
// object holding it is released.
template <class T, std::size_t N>
class SecretArray : public std::array<T, N> {
 public:
  ~SecretArray() { SecureWipe(this->data(), sizeof(T) * N); }
};

// A stored password text: its characters are wiped when it is replaced or
// released. No short-string buffer inside the object, so every character
// lives in memory the allocator wipes.
class SecretText {
 public:
  SecretText() = default;

  // Replaces the text; the old characters are wiped.
  void Assign(std::u16string_view text) {
    Chars fresh(text.begin(), text.end());
    chars_.swap(fresh);
  }
  // Wipes the text, leaving it empty.
  void Clear() noexcept { Chars().swap(chars_); }

  std::u16string_view View() const noexcept { return {chars_.data(), chars_.size()}; }
  bool operator==(std::u16string_view text) const noexcept { return View() == text; }

 private:
  using Chars = std::vector<char16_t, WipingAllocator<char16_t>>;
  Chars chars_;
};

}  // namespace encdec
