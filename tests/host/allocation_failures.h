// Control over the non-throwing allocations (new (std::nothrow)) made on the
// calling thread. The test executables replace the global allocation
// functions so that these can be made to fail and be counted; the plug-in's
// only non-throwing allocations are its settings record and its pre-render
// rectangle.
#pragma once

namespace trellisant::testing {

// The next `count` non-throwing allocations on this thread return null.
void FailNextNothrowAllocations(int count);

// Non-throwing allocations attempted on this thread so far, failed ones included.
int NothrowAllocationsAttempted();

// Blocks from non-throwing allocations on this thread not yet deleted.
int NothrowAllocationsLive();

}  // namespace trellisant::testing
