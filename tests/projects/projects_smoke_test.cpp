/*
 * Calls one function of the projects library and expects 0, proving the library links.
 */
#include <gtest/gtest.h>

namespace kst_projects {
int LibraryAnchor();
}

TEST(ProjectsLibrary, links) { EXPECT_EQ(kst_projects::LibraryAnchor(), 0); }
