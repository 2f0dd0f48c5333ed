#include "payload/digest_thread.h"

#include <process.h>
#include <string.h>

namespace {

// The first failure's code; none (ERROR_SUCCESS) when the platform's hashing gave none. Each
// step clears the thread's error first, so that a stale one is never taken for its cause.
void Fail(DigestThread* h) {
  if (!h->stateOk) return;
  h->stateOk = false;
  h->stateError = GetLastError();
}

void Begin(DigestThread* h) {
  h->stateOk = true;
  h->stateError = ERROR_SUCCESS;
  SetLastError(ERROR_SUCCESS);
  if (!Sha256Begin(&h->state)) Fail(h);
}

void Add(DigestThread* h, const unsigned char* bytes, size_t size) {
  SetLastError(ERROR_SUCCESS);
  if (h->stateOk && !Sha256Add(&h->state, bytes, size)) Fail(h);
}

void End(DigestThread* h) {
  SetLastError(ERROR_SUCCESS);
  bool finished = Sha256Finish(&h->state, h->ended.bytes);  // releases a failed digest too
  if (!finished) Fail(h);
  h->ended.computed = h->stateOk;
  h->ended.error = h->stateOk ? ERROR_SUCCESS : h->stateError;
}

unsigned __stdcall HashLoop(void* argument) {
  DigestThread* h = static_cast<DigestThread*>(argument);
  BindPlatformHashing();  // the library's load, too, off the staging thread
  for (int index = 0;; index = (index + 1) % kDigestSlotCount) {
    AcquireSRWLockExclusive(&h->lock);
    while (h->pending == 0) SleepConditionVariableSRW(&h->slotHandedOver, &h->lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&h->lock);
    const DigestSlot& slot = h->slots[index];
    const DigestSlotKind kind = slot.kind;
    switch (kind) {
      case kBeginDigest: Begin(h); break;
      case kDigestBytes: Add(h, slot.bytes, slot.size); break;
      case kEndDigest: End(h); break;
      case kStopThread: break;
    }
    AcquireSRWLockExclusive(&h->lock);
    --h->pending;
    ReleaseSRWLockExclusive(&h->lock);
    WakeConditionVariable(&h->slotDone);
    if (kind == kStopThread) return 0;
  }
}

// The next slot to fill, once the hashing thread has emptied it.
DigestSlot* FreeSlot(DigestThread* h) {
  AcquireSRWLockExclusive(&h->lock);
  while (h->pending == kDigestSlotCount) SleepConditionVariableSRW(&h->slotDone, &h->lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&h->lock);
  return &h->slots[h->nextSlot];
}

void HandOver(DigestThread* h) {
  AcquireSRWLockExclusive(&h->lock);
  h->nextSlot = (h->nextSlot + 1) % kDigestSlotCount;
  ++h->pending;
  ReleaseSRWLockExclusive(&h->lock);
  WakeConditionVariable(&h->slotHandedOver);
}

void HandOverMark(DigestThread* h, DigestSlotKind kind) {
  DigestSlot* slot = FreeSlot(h);
  slot->kind = kind;
  slot->size = 0;
  HandOver(h);
}

void WaitUntilAllDone(DigestThread* h) {
  AcquireSRWLockExclusive(&h->lock);
  while (h->pending > 0) SleepConditionVariableSRW(&h->slotDone, &h->lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&h->lock);
}

}  // namespace

void StartDigestThread(DigestThread* hashing) {
  InitializeSRWLock(&hashing->lock);
  InitializeConditionVariable(&hashing->slotHandedOver);
  InitializeConditionVariable(&hashing->slotDone);
  hashing->nextSlot = 0;
  hashing->pending = 0;
  hashing->state = {nullptr, nullptr};
  hashing->stateOk = false;
  hashing->stateError = ERROR_SUCCESS;
  hashing->ended = {};
  hashing->thread = nullptr;
  // Pages the system hands out zeroed as they are first touched: a ring on the stack would
  // instead be probed page by page the moment staging starts.
  hashing->slots = static_cast<DigestSlot*>(
      VirtualAlloc(nullptr, kDigestSlotCount * sizeof(DigestSlot), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!hashing->slots) return;
  uintptr_t thread = _beginthreadex(nullptr, 0, HashLoop, hashing, 0, nullptr);
  hashing->thread = reinterpret_cast<HANDLE>(thread);
  if (!hashing->thread) {
    VirtualFree(hashing->slots, 0, MEM_RELEASE);
    hashing->slots = nullptr;
  }
}

void StopDigestThread(DigestThread* hashing) {
  if (!hashing->thread) return;
  HandOverMark(hashing, kStopThread);
  WaitForSingleObject(hashing->thread, INFINITE);
  CloseHandle(hashing->thread);
  hashing->thread = nullptr;
  VirtualFree(hashing->slots, 0, MEM_RELEASE);
  hashing->slots = nullptr;
}

void BeginFileDigest(DigestThread* hashing) {
  if (!hashing->thread) {
    Begin(hashing);
    return;
  }
  HandOverMark(hashing, kBeginDigest);
}

void AddToFileDigest(DigestThread* hashing, const unsigned char* bytes, size_t size) {
  if (!hashing->thread) {
    Add(hashing, bytes, size);
    return;
  }
  while (size > 0) {
    const size_t piece = size < kDigestSlotBytes ? size : kDigestSlotBytes;
    DigestSlot* slot = FreeSlot(hashing);
    slot->kind = kDigestBytes;
    slot->size = piece;
    memcpy(slot->bytes, bytes, piece);
    HandOver(hashing);
    bytes += piece;
    size -= piece;
  }
}

void EndFileDigest(DigestThread* hashing, DecodedDigest* decoded) {
  if (hashing->thread) {
    HandOverMark(hashing, kEndDigest);
    WaitUntilAllDone(hashing);
  } else {
    End(hashing);
  }
  *decoded = hashing->ended;
}
