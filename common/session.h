// The state of one run that every service shares: the operating system and
// the platform's words, the step the run is in, and the keyboard check.
#ifndef ZW_COMMON_SESSION_H_
#define ZW_COMMON_SESSION_H_

#include "os.h"
#include "platform_words.h"

namespace zw {

class Session {
 public:
  // With `keyboard_check` every statement first looks for a break.
  Session(Os& os, bool keyboard_check,
          const PlatformWords& words = ThisPlatformWords())
      : os_(os), words_(words), keyboard_check_(keyboard_check) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Os& os() { return os_; }
  // What the run says that differs by platform.
  const PlatformWords& words() const { return words_; }

  // Marks the start of numbered step `label` of the run. The failure report
  // names the last step passed and the statement within it.
  void Step(int label) {
    label_ = label;
    statement_ = 0;
  }
  int label() const { return label_; }
  int statement() const { return statement_; }

  // The check made before every statement: counts the statement and, for a
  // program with the keyboard check, throws Break when the operator asked
  // for one.
  void Check();
  // The same look for a break, made inside a long service (every block read
  // or copied) so that a break ends any run within moments; it counts no
  // statement.
  void CheckBreak();

 private:
  Os& os_;
  const PlatformWords& words_;
  bool keyboard_check_;
  int label_ = 0;
  int statement_ = 0;
};

}  // namespace zw

#endif  // ZW_COMMON_SESSION_H_
