/*
 * Runs the child role named by the arguments, otherwise the tests.
 */
#include <gtest/gtest.h>

#include "child_process.h"

int main(int argc, char** argv) {
  if (std::optional<int> code = kova::test::RunChild(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
