/*
 * Counts SQLite's disk flushes for a test. The constructor copies the current default VFS, swaps
 * in its own open and delete, and registers the copy as the new default. Each file opened
 * afterwards gets a File whose front holds this layer's method table and whose tail holds the real
 * VFS's own file. Every file method except sync just forwards to the real file. Sync, and a delete
 * asked to sync its folder, raise one static counter shared by every instance. The destructor
 * restores the real VFS as the default.
 */
#pragma once

#include <sqlite3.h>

#include <atomic>

// While one lives, every database file opened goes through this layer over
// the system's own, which counts the flushes to the disk: each file sync, and
// each removal that syncs its folder. Connections opened under it must close
// before it goes.
class SyncCountingVfs {
public:
    // s_real and s_syncs are static, so a new instance resets the count to zero and forwards to
    // whichever VFS is the default at that moment.
    SyncCountingVfs() {
        s_real = sqlite3_vfs_find(nullptr);
        s_syncs = 0;
        m_vfs = *s_real;
        m_vfs.zName = "pw-sync-counting";
        // SQLite allocates szOsFile bytes per file, so each file has room for this layer's File
        // with the real VFS's file directly behind it.
        m_vfs.szOsFile = static_cast<int>(sizeof(File)) + s_real->szOsFile;
        m_vfs.pNext = nullptr;
        m_vfs.xOpen = &open;
        m_vfs.xDelete = &remove;
        // The 1 makes this copy the default, so connections opened without naming a VFS go through
        // it.
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~SyncCountingVfs() {
        sqlite3_vfs_unregister(&m_vfs);
        // Registering the real VFS again with 1 makes it the default once more. Files still open
        // under this layer keep s_methods, which forward through s_real.
        sqlite3_vfs_register(s_real, 1);
    }
    SyncCountingVfs(const SyncCountingVfs&) = delete;
    SyncCountingVfs& operator=(const SyncCountingVfs&) = delete;

    static int syncs() { return s_syncs.load(); }

private:
    struct File {
        sqlite3_file base;
        // Steps one File past itself into the tail that szOsFile reserved for the real VFS's file.
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static File* self(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return self(f)->real(); }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        File* f = self(file);
        // pMethods stays null unless the real open gave its file methods, so the layer never hands
        // SQLite a table that would forward to a null one.
        f->base.pMethods = nullptr;
        const int rc = s_real->xOpen(s_real, name, f->real(), flags, outFlags);
        if (f->real()->pMethods)
            f->base.pMethods = &s_methods;
        return rc;
    }
    static int remove(sqlite3_vfs*, const char* name, int syncDir) {
        // syncDir asks the real VFS to flush the folder after removing the file, and that counts
        // as one flush.
        if (syncDir)
            ++s_syncs;
        return s_real->xDelete(s_real, name, syncDir);
    }

    static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xRead(real(f), p, n, at);
    }
    static int write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xWrite(real(f), p, n, at);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
    static int sync(sqlite3_file* f, int flags) {
        // The count goes up before forwarding, so a sync that fails is counted too.
        ++s_syncs;
        return real(f)->pMethods->xSync(real(f), flags);
    }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
    static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int checkReservedLock(sqlite3_file* f, int* out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int fileControl(sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int deviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
    static int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); }
    static int fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
        return real(f)->pMethods->xFetch(real(f), at, n, out);
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
        return real(f)->pMethods->xUnfetch(real(f), at, p);
    }

    // Memory-mapped reads stay off (version 2), so that every page goes
    // through the calls above.
    static inline const sqlite3_io_methods s_methods = {
        2,
        &close,
        &read,
        &write,
        &truncate,
        &sync,
        &fileSize,
        &lock,
        &unlock,
        &checkReservedLock,
        &fileControl,
        &sectorSize,
        &deviceCharacteristics,
        &shmMap,
        &shmLock,
        &shmBarrier,
        &shmUnmap,
        &fetch,
        &unfetch,
    };
    // These are static because SQLite calls the static functions without any pointer back to the
    // object, so every instance and wrapped file shares them.
    static inline sqlite3_vfs* s_real = nullptr;
    static inline std::atomic<int> s_syncs{0};

    // This is the registered copy. SQLite keeps its address, which is why copying is deleted (and
    // moving is therefore not implicitly declared).
    sqlite3_vfs m_vfs{};
};
