// The build run of zwscore: scan the fifty player files, write the new top
// ten and the quest records to score.new, put it in the place of score.fil,
// write the bulletin score.txt from it and delete the quest-end file.
#ifndef ZW_SCORE_SCORE_RUN_H_
#define ZW_SCORE_SCORE_RUN_H_

#include "program.h"

namespace zw::score {

extern const Program kProgram;

// One build run in the current directory. Throws Failure or Break as the
// file services do.
void BuildRun(Run& run);

}  // namespace zw::score

#endif  // ZW_SCORE_SCORE_RUN_H_
