# What the toolchain files of the Linux cross builds share: Debian's cross
# compiler for the target ZW_TARGET, its headers and libraries under
# /usr/<target>, and qemu-user (the program ZW_QEMU) to run what it builds.
# Under qemu the programs find the target's libc and libraries where
# Debian's multiarch packages put them (/lib/<target>), as on the target.
set(CMAKE_C_COMPILER ${ZW_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${ZW_TARGET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZW_TARGET})
set(CMAKE_FIND_ROOT_PATH /usr/${ZW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(ZW_QEMU_PROGRAM NAMES ${ZW_QEMU})
if(ZW_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-run ${ZW_QEMU_PROGRAM})
endif()
