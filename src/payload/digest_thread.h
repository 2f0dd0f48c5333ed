#pragma once
// The digest of each staged file, taken from the bytes its decode writes as they pass through
// memory, on a thread of its own: the hashing overlaps the decode, and no file is read again.
#include <windows.h>

#include "payload/payload_digest.h"

// A decode hands over one block of at most 65,536 bytes at a time. Two slots let the decoder fill
// one while the hashing thread empties the other, which it does long before the next is full:
// hashing is many times faster than decoding. Every slot is touched as the ring turns, so each
// more would only add 64 KiB to the peak working set.
constexpr size_t kDigestSlotBytes = 65536;
constexpr int kDigestSlotCount = 2;

enum DigestSlotKind : int { kBeginDigest, kDigestBytes, kEndDigest, kStopThread };

// The bytes first, so that every slot's bytes start on a cache line of the ring.
struct alignas(64) DigestSlot {
  unsigned char bytes[kDigestSlotBytes];
  DigestSlotKind kind;
  size_t size;
};

// The hashing of one staging run, owned by the staging that runs it. The ring of kDigestSlotCount
// slots lies between the staging thread (which fills slots in order) and the hashing thread
// (which empties them in the same order): pending counts the slots handed over and not yet done;
// the lock orders every slot's contents and the results below between the two threads. The ring
// is the thread's own memory, from its start to its stop. A zero-initialised one that was never
// started hashes on the calling thread.
struct DigestThread {
  DigestSlot* slots;
  SRWLOCK lock;
  CONDITION_VARIABLE slotHandedOver;
  CONDITION_VARIABLE slotDone;
  int nextSlot;
  int pending;
  HANDLE thread;
  // The digest in progress and the last one ended, written only by whoever hashes.
  Sha256 state;
  bool stateOk;
  DWORD stateError;
  DecodedDigest ended;
};

// Makes the ring and starts the hashing thread, which binds the platform's hashing there. Without
// the thread (its ring or the thread itself could not be had) every digest is computed on the
// calling thread instead.
void StartDigestThread(DigestThread* hashing);
// Ends the thread once everything handed over is hashed, and lets its ring go. Safe to call when
// none runs.
void StopDigestThread(DigestThread* hashing);

// One file's digest: begin, the bytes in order, end. One thread, the one that started the
// hashing thread, calls these.
void BeginFileDigest(DigestThread* hashing);
void AddToFileDigest(DigestThread* hashing, const unsigned char* bytes, size_t size);
// Waits until every byte handed over since BeginFileDigest is hashed and gives their digest.
void EndFileDigest(DigestThread* hashing, DecodedDigest* decoded);
