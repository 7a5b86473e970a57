#include <cstdio>

int main() {
  std::puts("encdec: not built yet");
  return 0;
}
