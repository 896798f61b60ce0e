#include <cstdio>

int main() {
  std::puts("Veilwright 1.4.0");
  return 0;
}
