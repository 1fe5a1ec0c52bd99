#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

// For a child about to run the program: root gives up passing over file permissions, so a read-only file
// or a device closed to it is refused to it as to any user. It stays root otherwise, so the program runs
// where it was built, also from a folder no other user may enter. Nothing changes for another user.
inline void DropFileOverride()
{
    if (::geteuid() != 0)
        return;
    // Dropped from the bounding set, they are gone from what the program is given at exec.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
}
