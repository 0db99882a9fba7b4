// The projects library; its parts live in the files beside this one.
namespace kst_projects {
int LibraryAnchor() { return 0; }
} // namespace kst_projects
