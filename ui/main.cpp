#include <cstdio>

int main() {
  std::puts("Veilwright: the window is not built yet.");
  return 0;
}
