#pragma once
// The payload row with the largest container, decoded from the program's image straight into
// memory on a thread of its own, with a hashing thread of its own: its decode takes most of
// staging's time, so it may start before the run's folder exists, since decoding into memory
// writes nothing. Staging then writes the decoded bytes into the folder (staging.h).
#include <windows.h>

#include "payload/digest_thread.h"
#include "payload/lzma_decode.h"
#include "payload/payload_digest.h"

// One decode, owned by whoever started it; the fields below thread are the thread's until it
// has ended (FinishImageDecode), then the owner's.
struct ImageDecode {
  HANDLE thread;  // null when none runs: the row is then staged as any other
  int row;        // the row decoded here, -1 when none is
  LONG stop;      // set by the owner to end the decode early
  const unsigned char* container;  // the row's container in the image, and its size
  DWORD containerSize;
  unsigned char* bytes;  // the decoded bytes (VirtualAlloc), size of them
  size_t size;
  LzmaDecodeResult decode;
  DecodedDigest digest;
};

// Starts the decode of the row with the largest container. Without a thread, or for a container
// that states no size of its decoded bytes (or too large a one for memory), none is started.
void StartImageDecode(ImageDecode* decode);

// Waits for the decode to end; afterwards the results above are the caller's.
void FinishImageDecode(ImageDecode* decode);

// Ends a decode that is no longer wanted (soon: it stops at its next block) and lets its bytes go.
void ReleaseImageDecode(ImageDecode* decode);
