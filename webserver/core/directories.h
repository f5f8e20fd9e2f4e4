// Creation of the directories above a path that the server writes into.
#pragma once

namespace wscore {

// Creates every missing directory on the way to path's last '/', each under critical section
// 3 with the layer's directory mode; an existing one is left alone.
void CreateParentDirectories(const char *path);

}  // namespace wscore
