#include "removed_slot.h"

#include <gtest/gtest.h>

namespace zw::daily {
namespace {

TEST(RemovedSlot, TheFilesOfASlotInEverySpelling) {
  // Any spelling of the slot's files, never another slot's.
  for (const char* name : {"4.plr", "4.PLR", "4_1.maz", "4_7.MAZ", "4_x"}) {
    EXPECT_TRUE(IsFileOfSlot(4, name)) << name;
  }
  for (const char* name : {"40.plr", "40_1.maz", "4.bak", "removed.fil"}) {
    EXPECT_FALSE(IsFileOfSlot(4, name)) << name;
  }
}

}  // namespace
}  // namespace zw::daily
