/*
 * Runs the daily program through zw::Main on the system's OS, with DailyRun.
 */
#include "daily_run.h"

int main(int argc, char** argv) {
  return zw::Main(zw::daily::kProgram, argc, argv, zw::SystemOs(),
                  zw::daily::DailyRun);
}
