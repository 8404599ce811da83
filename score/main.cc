/*
 * Starts the zwscore build run through zw::Main on the real system.
 */
#include "score_run.h"

int main(int argc, char** argv) {
  return zw::Main(zw::score::kProgram, argc, argv, zw::SystemOs(),
                  zw::score::BuildRun);
}
