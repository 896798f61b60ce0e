// Entry point of veilwright_tests. Runs that parse apart start the running
// program again as their child, so the test program has the child mode too,
// and with it the misbehaving handlers that tests register.
#include <gtest/gtest.h>

#include "run/handler_child.h"

int main(int argc, char** argv) {
  if (veilwright::is_handler_child(argc, argv)) return veilwright::handler_child_main(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
