// The product's journal moments: nothing happens at any of them. In a file of its own, so that a
// test program can link its own version instead.
#include "journal/journal_seam.h"

JournalSeamAction AtJournalMoment(JournalMoment, int) { return kSeamGoOn; }
