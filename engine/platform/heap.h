// Handing memory that was freed in bulk back to the system.
#pragma once

namespace halvane::heap {

// The C library keeps freed heap memory for later allocations of the
// process; after a terminal, or a large part of one, was released, this
// gives what it holds free back to the system. Costs a walk of the heap:
// for such events only, never per allocation.
void give_back_freed();

}  // namespace halvane::heap
