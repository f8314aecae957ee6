/*
 * Checks that AddTrailingBackslash appends a "/" only when the text lacks one; empty text becomes
 * a lone "/".
 */
#include "shell/TrailingBackslash.h"

#include <gtest/gtest.h>

TEST(AddTrailingBackslash, AppendsTheSeparatorOnce)
{
    EXPECT_EQ(AddTrailingBackslash("/opt/dockhost"), "/opt/dockhost/");
    EXPECT_EQ(AddTrailingBackslash("/opt/dockhost/"), "/opt/dockhost/");
    EXPECT_EQ(AddTrailingBackslash(""), "/");
    EXPECT_EQ(AddTrailingBackslash("/"), "/");
    EXPECT_EQ(AddTrailingBackslash("relative"), "relative/");
}
