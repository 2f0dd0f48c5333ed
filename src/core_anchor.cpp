// The core library's first translation unit; the modules add theirs.
