/*
 * Passes zwansi's description and conversion run to zw::Main with SystemOs.
 */
#include "ansi_run.h"

int main(int argc, char** argv) {
  return zw::Main(zw::ansi::kProgram, argc, argv, zw::SystemOs(),
                  zw::ansi::ConversionRun);
}
