// A disk that loses what was not flushed: an in-memory FUSE file system for the killed-run tests.
//
//   power_cut_disk MOUNTPOINT [FUSE options]
//
// Every file keeps two versions of its bytes: as written, which every read sees, and as the disk
// holds them, which only an fsync of the file (FlushFileBuffers under Wine) brings up to date.
// A power cut puts every file back to what the disk holds, as a computer that lost its power
// finds it on the next start; names, folders, attributes and extended attributes are kept as they
// are at the cut (a file system that journals them), so a file created and never flushed comes
// back empty.
//
// The cut is asked for through the control file "/.power" at the root: writing "cut" to it cuts
// before the write returns; reading it tells how much is held unflushed now and what the last
// cut dropped, as "unflushed <bytes> <files> cuts <n> dropped <bytes> <files>".
//
// One thread serves every request (run it with -s), so nothing here needs a lock. Pages are
// never kept by the kernel across an open (no keep_cache) and attributes never cached, so that
// what a cut drops is gone for the next reader.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// Linux's own bit values for renameat2, for C library headers that leave them undeclared.
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

// Compared with the whole path, so a ".power" in a subfolder is an ordinary file. The operations
// answer for it without a node, so DiskReaddir does not list it.
static const char kControlName[] = "/.power";

// The entry owns name and value. The name ends in a null; the value is size raw bytes and does
// not.
struct xattr {
  char* name;
  char* value;
  size_t size;
  struct xattr* next;
};

// A file, folder or symbolic link, owned by its folder through the first/next list. Open handles
// carry the node's address in fi->fh, so a node must neither move nor be freed while opened is
// above 0.
struct node {
  char* name;
  struct node* parent;  // null once unlinked (and for the root)
  struct node* first;   // a folder's entries
  struct node* next;    // the next entry of the same folder
  mode_t mode;
  uid_t uid;
  gid_t gid;
  struct timespec atime, mtime, ctime;
  ino_t ino;
  int opened;  // open handles; an unlinked node goes with its last
  // A file's bytes as written, and as the disk holds them.
  unsigned char* data;
  // size is the file's length, capacity the allocation's. Bytes between the two may be left over
  // from before a truncation.
  size_t size, capacity;
  unsigned char* durable;
  // Also the exact length of the durable allocation, which is null when this is 0.
  size_t durableSize;
  // Set by Resize and DiskWrite, cleared by DiskFsync and Cut. A new file starts at 0 with both
  // versions empty.
  int unflushed;
  char* target;  // a symbolic link's
  struct xattr* xattrs;
};

static struct node* g_Root;
// Numbers are not reused. The root takes 2 from here and main then sets it to 1, so the first
// entry made gets 3.
static ino_t g_NextIno = 2;
static unsigned long g_Cuts;
// These tell of the last cut alone: DiskWrite zeroes them before each one, while g_Cuts keeps
// counting.
static unsigned long long g_DroppedBytes, g_DroppedFiles;
// With 64-bit counters of 20 digits each, the status line needs at most 129 bytes, its null
// included.
static char g_Status[160];

static struct timespec Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Gives a node that is in no folder yet; the caller attaches it. calloc leaves it with no bytes,
// no handles and nothing unflushed. Null when memory runs out.
static struct node* NewNode(const char* name, mode_t mode) {
  struct node* n = calloc(1, sizeof *n);
  if (!n) return NULL;
  n->name = strdup(name);
  if (!n->name) {
    free(n);
    return NULL;
  }
  n->mode = mode;
  // During an operation the owner is the user whose request is served. main calls this outside any
  // operation and sets the root's owner itself.
  struct fuse_context* context = fuse_get_context();
  n->uid = context ? context->uid : getuid();
  n->gid = context ? context->gid : getgid();
  n->atime = n->mtime = n->ctime = Now();
  n->ino = g_NextIno++;
  return n;
}

// Frees the node with all that lies below it, but does not take it out of its folder's list:
// Detach must have done that, or the list keeps a dangling pointer.
static void FreeNode(struct node* n) {
  while (n->first) {
    struct node* child = n->first;
    n->first = child->next;
    FreeNode(child);
  }
  while (n->xattrs) {
    struct xattr* x = n->xattrs;
    n->xattrs = x->next;
    free(x->name);
    free(x->value);
    free(x);
  }
  free(n->name);
  free(n->data);
  free(n->durable);
  free(n->target);
  free(n);
}

// Does not look for a duplicate name; callers check with Child first. New entries go to the front,
// so a listing shows the latest first.
static void Attach(struct node* folder, struct node* n) {
  n->parent = folder;
  n->next = folder->first;
  folder->first = n;
  folder->mtime = folder->ctime = Now();
}

static void Detach(struct node* n) {
  struct node* folder = n->parent;
  if (!folder) return;
  // Walks the links rather than the nodes, so the first entry is taken out the same way as a later
  // one.
  for (struct node** at = &folder->first; *at; at = &(*at)->next) {
    if (*at == n) {
      *at = n->next;
      break;
    }
  }
  n->parent = NULL;
  n->next = NULL;
  folder->mtime = folder->ctime = Now();
}

// Unlinked: gone now, or with its last open handle.
static void Drop(struct node* n) {
  // Must come first: the null parent it leaves is how DiskRelease knows that the last handle has
  // to free the node.
  Detach(n);
  if (n->opened == 0) FreeNode(n);
}

// Takes a length because name may point into the middle of a longer path. The comparison is by
// bytes, so case matters.
static struct node* Child(struct node* folder, const char* name, size_t length) {
  for (struct node* c = folder->first; c; c = c->next) {
    if (strlen(c->name) == length && memcmp(c->name, name, length) == 0) return c;
  }
  return NULL;
}

// Walks down from the root one part at a time. Both "" and "/" give the root, and repeated or
// trailing slashes are skipped. Symbolic links are not followed: one in the middle of a path gives
// null, as any other non-folder does.
static struct node* Find(const char* path) {
  struct node* n = g_Root;
  const char* p = path;
  while (n && *p) {
    while (*p == '/') ++p;
    if (!*p) break;
    const char* end = strchr(p, '/');
    size_t length = end ? (size_t)(end - p) : strlen(p);
    if (!S_ISDIR(n->mode)) return NULL;
    n = Child(n, p, length);
    p += length;
  }
  return n;
}

// The folder that holds path's last part, and that part; null when the folder is not there.
static struct node* FindParent(const char* path, const char** leaf) {
  // "/dir/file" splits into "/dir" and "file"; "/file" into "" and "file", and Find takes "" for
  // the root. The leaf points into path and is valid only as long as path is.
  const char* slash = strrchr(path, '/');
  *leaf = slash ? slash + 1 : path;
  char* folder = strndup(path, slash ? (size_t)(slash - path) : 0);
  if (!folder) return NULL;
  struct node* n = Find(folder);
  free(folder);
  return n && S_ISDIR(n->mode) ? n : NULL;
}

// An open handle wins over the path, so a file that was unlinked or replaced while open is still
// reached. For the control file, whose handle is 0, the path is tried and the callers deal with
// the null.
static struct node* Handle(const char* path, struct fuse_file_info* fi) {
  if (fi && fi->fh) return (struct node*)(uintptr_t)fi->fh;
  return path ? Find(path) : NULL;
}

// The path may be null for an operation on an open file, as DiskInit sets nullpath_ok.
static int IsControl(const char* path) { return path && strcmp(path, kControlName) == 0; }

// Adds to the caller's counters, which must start at 0. A file counts with the larger of its two
// lengths, not with the difference: 10 bytes written over 4 durable ones count as 10, and a
// truncation from 4 to 0 counts as 4.
static void Unflushed(struct node* n, unsigned long long* bytes, unsigned long long* files) {
  if (S_ISREG(n->mode) && n->unflushed) {
    *bytes += n->size > n->durableSize ? n->size : n->durableSize;
    ++*files;
  }
  for (struct node* c = n->first; c; c = c->next) Unflushed(c, bytes, files);
}

// Changes contents only and frees no node, so handles open across the cut stay valid and read the
// durable bytes. It walks the tree from the node given, so an unlinked file that is still open is
// not reached.
static void Cut(struct node* n) {
  if (S_ISREG(n->mode) && n->unflushed) {
    // Counted before the sizes are reset below, by the same rule as in Unflushed.
    g_DroppedBytes += n->size > n->durableSize ? n->size : n->durableSize;
    ++g_DroppedFiles;
    free(n->data);
    n->data = NULL;
    // Reset together with the bytes, so that the file reads as empty if the allocation below
    // fails.
    n->size = n->capacity = 0;
    if (n->durableSize) {
      n->data = malloc(n->durableSize);
      if (n->data) {
        memcpy(n->data, n->durable, n->durableSize);
        n->size = n->capacity = n->durableSize;
      }
    }
    n->unflushed = 0;
  }
  for (struct node* c = n->first; c; c = c->next) Cut(c);
}

// Counts the tree anew at each call and writes into the one shared buffer, so the text holds only
// until the next call.
static const char* Status(void) {
  unsigned long long bytes = 0, files = 0;
  Unflushed(g_Root, &bytes, &files);
  snprintf(g_Status, sizeof g_Status, "unflushed %llu %llu cuts %lu dropped %llu %llu\n", bytes, files, g_Cuts,
           g_DroppedBytes, g_DroppedFiles);
  return g_Status;
}

// Sets the length for both growth and truncation, and marks the file unflushed even when the
// length stays the same. On failure the node is unchanged.
static int Resize(struct node* n, size_t size) {
  if (size > n->capacity) {
    // Doubles from 4096, so 5000 bytes get 8192. After a cut the capacity is the durable length:
    // from 100, a growth to 250 goes to 400.
    size_t capacity = n->capacity ? n->capacity : 4096;
    while (capacity < size) capacity *= 2;
    unsigned char* grown = realloc(n->data, capacity);
    if (!grown) return -ENOSPC;
    n->data = grown;
    n->capacity = capacity;
  }
  // Old bytes may lie past the end: a file cut from 10 to 4 and grown back to 10 must read zeros
  // in bytes 4 to 9. The same fill covers the gap before a write beyond the end.
  if (size > n->size) memset(n->data + n->size, 0, size - n->size);
  n->size = size;
  n->unflushed = 1;
  n->mtime = n->ctime = Now();
  return 0;
}

// ---- The operations ----

static void* DiskInit(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  cfg->use_ino = 1;
  // Otherwise libfuse would rename an open file to a hidden name instead of unlinking it. Here the
  // opened count keeps such a node alive.
  cfg->hard_remove = 1;
  // Lets libfuse pass a null path for operations on an open handle, which is why those use fi->fh.
  cfg->nullpath_ok = 1;
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  return NULL;
}

static int DiskGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  memset(st, 0, sizeof *st);
  if (IsControl(path)) {
    // The size stays 0 from the memset; direct_io, set in DiskOpen, lets reads through all the
    // same.
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_ino = 1u << 30;
    return 0;
  }
  struct node* n = Handle(path, fi);
  if (!n) return -ENOENT;
  st->st_ino = n->ino;
  st->st_mode = n->mode;
  // An unlinked file that is still open reports 0 links. The root has no parent either, hence its
  // own test.
  st->st_nlink = S_ISDIR(n->mode) ? 2 : (n->parent || n == g_Root ? 1 : 0);
  st->st_uid = n->uid;
  st->st_gid = n->gid;
  st->st_size = S_ISREG(n->mode) ? (off_t)n->size : S_ISLNK(n->mode) ? (off_t)strlen(n->target) : 4096;
  st->st_blksize = 4096;
  // Rounded up to 512-byte units: 513 bytes take 2.
  st->st_blocks = (st->st_size + 511) / 512;
  st->st_atim = n->atime;
  st->st_mtim = n->mtime;
  st->st_ctim = n->ctime;
  return 0;
}

// Shared by the operations that create an entry. *made is set only on success, when the node is
// already in its folder but not counted as open.
static int MakeNode(const char* path, mode_t mode, struct node** made) {
  const char* leaf;
  struct node* folder = FindParent(path, &leaf);
  if (!folder) return -ENOENT;
  if (Child(folder, leaf, strlen(leaf))) return -EEXIST;
  if (strlen(leaf) > 255) return -ENAMETOOLONG;
  struct node* n = NewNode(leaf, mode);
  if (!n) return -ENOMEM;
  Attach(folder, n);
  *made = n;
  return 0;
}

static int DiskMknod(const char* path, mode_t mode, dev_t dev) {
  (void)dev;
  if (!S_ISREG(mode)) return -EPERM;
  struct node* n;
  return MakeNode(path, mode, &n);
}

static int DiskMkdir(const char* path, mode_t mode) {
  struct node* n;
  return MakeNode(path, S_IFDIR | (mode & 07777), &n);
}

static int DiskCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (IsControl(path)) return -EEXIST;
  struct node* n;
  int rc = MakeNode(path, S_IFREG | (mode & 07777), &n);
  if (rc) return rc;
  // Creating also opens, so this count is paired with the one DiskRelease takes off.
  n->opened++;
  fi->fh = (uint64_t)(uintptr_t)n;
  return 0;
}

static int DiskSymlink(const char* target, const char* path) {
  struct node* n;
  int rc = MakeNode(path, S_IFLNK | 0777, &n);
  if (rc) return rc;
  n->target = strdup(target);
  return n->target ? 0 : -ENOMEM;
}

static int DiskReadlink(const char* path, char* buffer, size_t size) {
  struct node* n = Find(path);
  if (!n) return -ENOENT;
  if (!S_ISLNK(n->mode)) return -EINVAL;
  // FUSE expects a null-terminated target, cut to the buffer if need be, and 0 rather than a
  // length.
  snprintf(buffer, size, "%s", n->target);
  return 0;
}

static int DiskUnlink(const char* path) {
  if (IsControl(path)) return -EPERM;
  struct node* n = Find(path);
  if (!n) return -ENOENT;
  if (S_ISDIR(n->mode)) return -EISDIR;
  Drop(n);
  return 0;
}

static int DiskRmdir(const char* path) {
  struct node* n = Find(path);
  if (!n) return -ENOENT;
  if (!S_ISDIR(n->mode)) return -ENOTDIR;
  if (n == g_Root) return -EBUSY;
  if (n->first) return -ENOTEMPTY;
  Drop(n);
  return 0;
}

static int DiskRename(const char* from, const char* to, unsigned int flags) {
  if (IsControl(from) || IsControl(to)) return -EPERM;
  if (flags & RENAME_EXCHANGE) return -EINVAL;
  struct node* n = Find(from);
  if (!n) return -ENOENT;
  const char* leaf;
  struct node* folder = FindParent(to, &leaf);
  if (!folder) return -ENOENT;
  // Climbs from the target folder to the root. Moving "/a" to "/a/b/c" meets "/a" on the way;
  // allowed, it would leave a loop cut off from the root.
  for (struct node* up = folder; up; up = up->parent) {
    if (up == n) return -EINVAL;  // into itself
  }
  struct node* there = Child(folder, leaf, strlen(leaf));
  // Renaming a file to its own name must stop here, or the node would be dropped as the target it
  // replaces.
  if (there == n) return 0;
  if (there) {
    if (flags & RENAME_NOREPLACE) return -EEXIST;
    if (S_ISDIR(there->mode) && !S_ISDIR(n->mode)) return -EISDIR;
    if (!S_ISDIR(there->mode) && S_ISDIR(n->mode)) return -ENOTDIR;
    if (S_ISDIR(there->mode) && there->first) return -ENOTEMPTY;
    Drop(there);
  }
  char* name = strdup(leaf);
  if (!name) return -ENOMEM;
  // The node moves with both versions of its bytes, and a rename flushes nothing: a file written,
  // never flushed and renamed over another is empty under that name after a cut.
  Detach(n);
  free(n->name);
  n->name = name;
  Attach(folder, n);
  n->ctime = Now();
  return 0;
}

static int DiskChmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  struct node* n = Handle(path, fi);
  if (!n) return IsControl(path) ? 0 : -ENOENT;
  n->mode = (n->mode & S_IFMT) | (mode & 07777);
  n->ctime = Now();
  return 0;
}

static int DiskChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
  struct node* n = Handle(path, fi);
  if (!n) return IsControl(path) ? 0 : -ENOENT;
  if (uid != (uid_t)-1) n->uid = uid;
  if (gid != (gid_t)-1) n->gid = gid;
  n->ctime = Now();
  return 0;
}

static int DiskTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  // Accepted and ignored, so that a shell's redirection, which truncates first, can write to the
  // control file.
  if (IsControl(path)) return 0;
  struct node* n = Handle(path, fi);
  if (!n) return -ENOENT;
  if (S_ISDIR(n->mode)) return -EISDIR;
  if (size < 0) return -EINVAL;
  return Resize(n, (size_t)size);
}

static int DiskUtimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
  struct node* n = Handle(path, fi);
  if (!n) return IsControl(path) ? 0 : -ENOENT;
  struct timespec now = Now();
  for (int i = 0; i < 2; ++i) {
    struct timespec t = tv ? tv[i] : now;
    if (tv && tv[i].tv_nsec == UTIME_NOW) t = now;
    if (tv && tv[i].tv_nsec == UTIME_OMIT) continue;
    if (i == 0) {
      n->atime = t;
    } else {
      n->mtime = t;
    }
  }
  n->ctime = now;
  return 0;
}

static int DiskOpen(const char* path, struct fuse_file_info* fi) {
  if (IsControl(path)) {
    // Handle 0 marks the control file for DiskRead, DiskWrite, DiskFsync and DiskRelease; a node's
    // address is never 0.
    fi->fh = 0;
    fi->direct_io = 1;
    return 0;
  }
  struct node* n = Find(path);
  if (!n) return -ENOENT;
  n->opened++;
  fi->fh = (uint64_t)(uintptr_t)n;
  return 0;
}

static int DiskRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)path;
  if (!fi->fh) {  // the control file
    const char* status = Status();
    size_t length = strlen(status);
    if ((size_t)offset >= length) return 0;
    if (size > length - (size_t)offset) size = length - (size_t)offset;
    memcpy(buffer, status + offset, size);
    return (int)size;
  }
  struct node* n = (struct node*)(uintptr_t)fi->fh;
  // Also keeps the copy below away from the null data of an empty file.
  if ((size_t)offset >= n->size) return 0;
  if (size > n->size - (size_t)offset) size = n->size - (size_t)offset;
  memcpy(buffer, n->data + offset, size);
  return (int)size;
}

static int DiskWrite(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)path;
  if (!fi->fh) {
    // Only the first three bytes count, so "cut" with a newline from echo works too. The whole
    // size is returned so that the writer does not send the rest again.
    if (size >= 3 && memcmp(buffer, "cut", 3) == 0) {
      ++g_Cuts;
      g_DroppedBytes = g_DroppedFiles = 0;
      Cut(g_Root);
      fprintf(stderr, "power_cut_disk: cut %lu dropped %llu bytes of %llu files\n", g_Cuts, g_DroppedBytes,
              g_DroppedFiles);
      return (int)size;
    }
    return -EINVAL;
  }
  struct node* n = (struct node*)(uintptr_t)fi->fh;
  size_t end = (size_t)offset + size;
  // The offset sent is replaced by the current end: appending 20 bytes to a file of 100 writes at
  // 100 and ends at 120.
  if (fi->flags & O_APPEND) {
    offset = (off_t)n->size;
    end = n->size + size;
  }
  if (end > n->size) {
    int rc = Resize(n, end);
    if (rc) return rc;
  }
  memcpy(n->data + offset, buffer, size);
  // Needed for a write within the present length, which does not pass through Resize.
  n->unflushed = 1;
  n->mtime = n->ctime = Now();
  return (int)size;
}

static int DiskFsync(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)path;
  (void)datasync;
  if (!fi->fh) return 0;
  struct node* n = (struct node*)(uintptr_t)fi->fh;
  if (!S_ISREG(n->mode) || !n->unflushed) return 0;
  // The new copy is complete before the old one is freed, so a failed flush leaves the last
  // durable version in place. An empty file becomes durable as null with length 0.
  unsigned char* durable = n->size ? malloc(n->size) : NULL;
  if (n->size && !durable) return -EIO;
  if (n->size) memcpy(durable, n->data, n->size);
  free(n->durable);
  n->durable = durable;
  n->durableSize = n->size;
  n->unflushed = 0;
  return 0;
}

static int DiskRelease(const char* path, struct fuse_file_info* fi) {
  (void)path;
  if (!fi->fh) return 0;
  struct node* n = (struct node*)(uintptr_t)fi->fh;
  // Closing flushes nothing: a file still in its folder keeps its unflushed mark. Only a node
  // already unlinked is freed, with its last handle.
  if (--n->opened == 0 && !n->parent && n != g_Root) FreeNode(n);
  return 0;
}

static int DiskOpendir(const char* path, struct fuse_file_info* fi) {
  struct node* n = Find(path);
  if (!n) return -ENOENT;
  if (!S_ISDIR(n->mode)) return -ENOTDIR;
  // Counted like an open file, so a folder removed while it is being listed stays in memory until
  // DiskReleasedir.
  n->opened++;
  fi->fh = (uint64_t)(uintptr_t)n;
  return 0;
}

static int DiskReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                       struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)offset;
  (void)flags;
  struct node* n = (struct node*)(uintptr_t)fi->fh;
  // Offset 0 in each fill tells libfuse to take the whole listing in one call and page it out
  // itself.
  fill(buffer, ".", NULL, 0, 0);
  fill(buffer, "..", NULL, 0, 0);
  for (struct node* c = n->first; c; c = c->next) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = c->ino;
    st.st_mode = c->mode;
    if (fill(buffer, c->name, &st, 0, 0)) break;
  }
  return 0;
}

static int DiskReleasedir(const char* path, struct fuse_file_info* fi) { return DiskRelease(path, fi); }

static int DiskFsyncdir(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)path;
  (void)datasync;
  (void)fi;
  return 0;  // names are kept as they are at the cut
}

static int DiskStatfs(const char* path, struct statvfs* st) {
  (void)path;
  memset(st, 0, sizeof *st);
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = 1u << 20;  // 4 GiB, nearly all free
  st->f_bfree = st->f_bavail = (1u << 20) - 1024;
  st->f_files = 1u << 20;
  // Falls with each node made and does not rise again when one is removed, as inode numbers are
  // not reused.
  st->f_ffree = st->f_favail = (1u << 20) - (fsfilcnt_t)g_NextIno;
  st->f_namemax = 255;
  return 0;
}

// Returns the link that points to the entry, or the null link at the list's end when there is
// none, so the caller can append or remove through it without a second walk.
static struct xattr** FindXattr(struct node* n, const char* name) {
  struct xattr** at = &n->xattrs;
  while (*at && strcmp((*at)->name, name) != 0) at = &(*at)->next;
  return at;
}

static int DiskSetxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
  struct node* n = Find(path);
  if (!n) return -ENOENT;
  struct xattr** at = FindXattr(n, name);
  if (*at && (flags & XATTR_CREATE)) return -EEXIST;
  if (!*at && (flags & XATTR_REPLACE)) return -ENODATA;
  // An empty value still gets one byte, as malloc(0) may return null and would look like a
  // failure.
  char* copy = malloc(size ? size : 1);
  if (!copy) return -ENOMEM;
  memcpy(copy, value, size);
  if (!*at) {
    struct xattr* x = calloc(1, sizeof *x);
    if (!x || !(x->name = strdup(name))) {
      free(x);
      free(copy);
      return -ENOMEM;
    }
    *at = x;
  }
  // Null for an entry just made; otherwise the old value, freed only now that its replacement is
  // ready.
  free((*at)->value);
  (*at)->value = copy;
  (*at)->size = size;
  n->ctime = Now();
  return 0;
}

static int DiskGetxattr(const char* path, const char* name, char* value, size_t size) {
  struct node* n = Find(path);
  if (!n) return -ENOENT;
  struct xattr* x = *FindXattr(n, name);
  if (!x) return -ENODATA;
  // Size 0 is a question about the length; a buffer that is too small gets -ERANGE and no partial
  // value.
  if (size == 0) return (int)x->size;
  if (size < x->size) return -ERANGE;
  memcpy(value, x->value, x->size);
  return (int)x->size;
}

static int DiskListxattr(const char* path, char* list, size_t size) {
  struct node* n = Find(path);
  if (!n) return -ENOENT;
  size_t needed = 0;
  // Each name counts with its null: "user.a" and "user.bc" need 7 + 8 = 15 bytes.
  for (struct xattr* x = n->xattrs; x; x = x->next) needed += strlen(x->name) + 1;
  if (size == 0) return (int)needed;
  if (size < needed) return -ERANGE;
  for (struct xattr* x = n->xattrs; x; x = x->next) {
    size_t length = strlen(x->name) + 1;
    memcpy(list, x->name, length);
    list += length;
  }
  return (int)needed;
}

static int DiskRemovexattr(const char* path, const char* name) {
  struct node* n = Find(path);
  if (!n) return -ENOENT;
  struct xattr** at = FindXattr(n, name);
  if (!*at) return -ENODATA;
  struct xattr* x = *at;
  *at = x->next;
  free(x->name);
  free(x->value);
  free(x);
  return 0;
}

// There is no link operation, so a node has one name at most, and Drop can treat its removal as
// the file's end. There is no flush operation either, so closing a file makes nothing durable.
static const struct fuse_operations kOperations = {
    .getattr = DiskGetattr,
    .readlink = DiskReadlink,
    .mknod = DiskMknod,
    .mkdir = DiskMkdir,
    .unlink = DiskUnlink,
    .rmdir = DiskRmdir,
    .symlink = DiskSymlink,
    .rename = DiskRename,
    .chmod = DiskChmod,
    .chown = DiskChown,
    .truncate = DiskTruncate,
    .open = DiskOpen,
    .read = DiskRead,
    .write = DiskWrite,
    .statfs = DiskStatfs,
    .release = DiskRelease,
    .fsync = DiskFsync,
    .setxattr = DiskSetxattr,
    .getxattr = DiskGetxattr,
    .listxattr = DiskListxattr,
    .removexattr = DiskRemovexattr,
    .opendir = DiskOpendir,
    .readdir = DiskReaddir,
    .releasedir = DiskReleasedir,
    .fsyncdir = DiskFsyncdir,
    .create = DiskCreate,
    .utimens = DiskUtimens,
    .init = DiskInit,
};

int main(int argc, char* argv[]) {
  // The tree must have its root before fuse_main starts serving, since Find begins there and
  // DiskInit does not make one.
  g_Root = NewNode("", S_IFDIR | 0755);
  if (!g_Root) return 1;
  g_Root->ino = 1;
  g_Root->uid = getuid();
  g_Root->gid = getgid();
  return fuse_main(argc, argv, &kOperations, NULL);
}
