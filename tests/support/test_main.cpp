// The main of every unit-test program: the locale comes from the environment, as GTK takes it for
// the program. The suite runs under a French desktop's locale (decimal comma), so code that writes
// or reads numbers through the C library's locale fails here and not on a user's desktop. Unlike
// the program, tests leave LC_NUMERIC as the environment sets it: that second guard would hide
// the fault the first one must not have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
