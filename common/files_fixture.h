// The fixture of the file-service tests: a fresh current directory and the
// file services of one run over the real system with a recorded console.
#ifndef ZW_COMMON_FILES_FIXTURE_H_
#define ZW_COMMON_FILES_FIXTURE_H_

#include <gtest/gtest.h>

#include "failure.h"
#include "file_services.h"
#include "testing.h"

namespace zw::testing {

class FilesFixture : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  FakeOs os_;
  Session session_{os_, true};
  Files files_{session_};
};

}  // namespace zw::testing

#endif  // ZW_COMMON_FILES_FIXTURE_H_
