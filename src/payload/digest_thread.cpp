#include "payload/digest_thread.h"

#include <process.h>
#include <string.h>

namespace {

// A decode hands over one block of at most 65,536 bytes at a time; eight of them in flight let
// the decoder run on while the hashing thread catches up, which it does, being much faster.
constexpr size_t kSlotBytes = 65536;
constexpr int kSlotCount = 8;

enum SlotKind : int { kBeginDigest, kDigestBytes, kEndDigest, kStopThread };

struct Slot {
  SlotKind kind;
  size_t size;
  unsigned char bytes[kSlotBytes];
};

// The ring between the staging thread (which fills slots in order) and the hashing thread
// (which empties them in the same order). g_Pending counts the slots handed over and not yet
// done; the lock orders every slot's contents and the results below between the two threads.
Slot g_Slots[kSlotCount];
SRWLOCK g_Lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_SlotHandedOver = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE g_SlotDone = CONDITION_VARIABLE_INIT;
int g_NextSlot = 0;
int g_Pending = 0;
HANDLE g_Thread = nullptr;

// The digest in progress and the last one ended, written only by whoever hashes.
Sha256 g_State = {nullptr, nullptr};
bool g_StateOk = false;
DWORD g_StateError = ERROR_SUCCESS;
DecodedDigest g_Ended = {};

// The first failure's code; none (ERROR_SUCCESS) when the platform's hashing gave none. Each
// step clears the thread's error first, so that a stale one is never taken for its cause.
void Fail() {
  if (!g_StateOk) return;
  g_StateOk = false;
  g_StateError = GetLastError();
}

void Begin() {
  g_StateOk = true;
  g_StateError = ERROR_SUCCESS;
  SetLastError(ERROR_SUCCESS);
  if (!Sha256Begin(&g_State)) Fail();
}

void Add(const unsigned char* bytes, size_t size) {
  SetLastError(ERROR_SUCCESS);
  if (g_StateOk && !Sha256Add(&g_State, bytes, size)) Fail();
}

void End() {
  SetLastError(ERROR_SUCCESS);
  bool finished = Sha256Finish(&g_State, g_Ended.bytes);  // releases a failed digest too
  if (!finished) Fail();
  g_Ended.computed = g_StateOk;
  g_Ended.error = g_StateOk ? ERROR_SUCCESS : g_StateError;
}

unsigned __stdcall HashLoop(void*) {
  BindPlatformHashing();  // the library's load, too, off the staging thread
  for (int index = 0;; index = (index + 1) % kSlotCount) {
    AcquireSRWLockExclusive(&g_Lock);
    while (g_Pending == 0) SleepConditionVariableSRW(&g_SlotHandedOver, &g_Lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&g_Lock);
    const Slot& slot = g_Slots[index];
    const SlotKind kind = slot.kind;
    switch (kind) {
      case kBeginDigest: Begin(); break;
      case kDigestBytes: Add(slot.bytes, slot.size); break;
      case kEndDigest: End(); break;
      case kStopThread: break;
    }
    AcquireSRWLockExclusive(&g_Lock);
    --g_Pending;
    ReleaseSRWLockExclusive(&g_Lock);
    WakeConditionVariable(&g_SlotDone);
    if (kind == kStopThread) return 0;
  }
}

// The next slot to fill, once the hashing thread has emptied it.
Slot* FreeSlot() {
  AcquireSRWLockExclusive(&g_Lock);
  while (g_Pending == kSlotCount) SleepConditionVariableSRW(&g_SlotDone, &g_Lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&g_Lock);
  return &g_Slots[g_NextSlot];
}

void HandOver() {
  AcquireSRWLockExclusive(&g_Lock);
  g_NextSlot = (g_NextSlot + 1) % kSlotCount;
  ++g_Pending;
  ReleaseSRWLockExclusive(&g_Lock);
  WakeConditionVariable(&g_SlotHandedOver);
}

void HandOverMark(SlotKind kind) {
  Slot* slot = FreeSlot();
  slot->kind = kind;
  slot->size = 0;
  HandOver();
}

void WaitUntilAllDone() {
  AcquireSRWLockExclusive(&g_Lock);
  while (g_Pending > 0) SleepConditionVariableSRW(&g_SlotDone, &g_Lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&g_Lock);
}

}  // namespace

void StartDigestThread() {
  if (g_Thread) return;
  g_NextSlot = 0;
  g_Pending = 0;
  uintptr_t thread = _beginthreadex(nullptr, 0, HashLoop, nullptr, 0, nullptr);
  g_Thread = reinterpret_cast<HANDLE>(thread);
}

void StopDigestThread() {
  if (!g_Thread) return;
  HandOverMark(kStopThread);
  WaitForSingleObject(g_Thread, INFINITE);
  CloseHandle(g_Thread);
  g_Thread = nullptr;
}

void BeginFileDigest() {
  if (!g_Thread) {
    Begin();
    return;
  }
  HandOverMark(kBeginDigest);
}

void AddToFileDigest(const unsigned char* bytes, size_t size) {
  if (!g_Thread) {
    Add(bytes, size);
    return;
  }
  while (size > 0) {
    const size_t piece = size < kSlotBytes ? size : kSlotBytes;
    Slot* slot = FreeSlot();
    slot->kind = kDigestBytes;
    slot->size = piece;
    memcpy(slot->bytes, bytes, piece);
    HandOver();
    bytes += piece;
    size -= piece;
  }
}

void EndFileDigest(DecodedDigest* decoded) {
  if (g_Thread) {
    HandOverMark(kEndDigest);
    WaitUntilAllDone();
  } else {
    End();
  }
  *decoded = g_Ended;
}
