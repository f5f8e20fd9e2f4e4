// MAIL_DUMP: an object of the registry printed on the standard output stream.
#pragma once

#include <cstddef>

namespace peer {

// Reads the object file of the registry name (relative to the registry root, the working
// directory) and dumps it with all its items. A name that is not a well-formed registry name is
// refused; a file that cannot be read prints "Can't find object: <name>". 0 or -1.
int do_dump_object(const char *name, size_t length);

}  // namespace peer
