// The conversion run of zwansi: score.txt in, score.ans out, one coloured
// line for each of the bulletin's seventeen lines.
#ifndef ZW_ANSI_ANSI_RUN_H_
#define ZW_ANSI_ANSI_RUN_H_

#include "program.h"

namespace zw::ansi {

extern const Program kProgram;

void ConversionRun(Run& run);

}  // namespace zw::ansi

#endif  // ZW_ANSI_ANSI_RUN_H_
