// KOVA-VIEW with the logger emulator attached as if a logger were plugged in,
// so that every function can be tried without a logger. The program itself is
// the same; only its platform pieces are handed in here.
#include <cstdio>

#include "app/demo_logger.h"

int main(int argc, char** argv) {
  DemoLogger demo;
  std::printf("KOVA-VIEW デモ: ロガーのエミュレータを %s (COM1) につないでいます\n", demo.logger.SlavePath().c_str());
  std::fflush(stdout);
  return KovaMain(argc, argv, demo.Setup());
}
