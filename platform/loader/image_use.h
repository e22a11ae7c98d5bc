// Files this process has mapped as images are "in use" for the files
// module (no deletion or overwrite while mapped). The loader reports them
// through a hook that the files module installs.
#pragma once

#include <string>
#include <vector>

// Called with in_use 1 when a file becomes an image of this process (the
// program, a DLL, a file loaded as data) and 0 when its last mapping goes.
// nullptr until the files module sets it.
extern void (*vnx2_image_use_hook)(const char* host_path, int in_use);

namespace vnx2::loader {

// Host paths of the images mapped now, for a hook installed after some
// images were loaded.
std::vector<std::string> images_in_use();

}  // namespace vnx2::loader
