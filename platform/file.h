// A file stream standing in for the framework's file class: open modes,
// reads that report the count read, writes that raise CFileException, and
// close on destruction.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <sys/stat.h>

// A file error: what went wrong, the system's error number and the file's
// name as the user knows it.
class CFileException : public std::exception {
public:
    enum Cause { none, genericException, fileNotFound, badPath, accessDenied, diskFull, hardIO };

    CFileException(Cause cause, int osError, std::string fileName);
    const char* what() const noexcept override { return m_strWhat.c_str(); }

    Cause m_cause;
    int m_lOsError;
    std::string m_strFileName;
    // The program's own reason, where it refused for a reason the system
    // has no error number for: a string-table id whose text takes the file's
    // name as %1 and m_strReasonArgument as %2; 0 for none.
    unsigned m_nReasonId = 0;
    std::string m_strReasonArgument;

    // Maps an errno value to a cause.
    static Cause CauseFromErrno(int error);

private:
    std::string m_strWhat;
};

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareDenyWrite = 0x0020,
        modeCreate = 0x1000,
    };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens path with the given flags (modeCreate truncates an existing
    // file; a directory is refused). False on failure, with the cause in
    // error when given. shareDenyWrite is accepted but not enforced: POSIX
    // systems have no mandatory sharing modes.
    bool Open(const std::string& path, unsigned flags, CFileException* error = nullptr);
    // Reads up to count bytes; returns the count actually read (0 at the end
    // or on a read error).
    std::uint64_t Read(void* buffer, std::uint64_t count);
    // Reads up to count bytes from the given offset without moving the
    // position; returns the count read. Several threads may read one file
    // this way at once.
    std::uint64_t ReadAt(void* buffer, std::uint64_t count, std::uint64_t offset) const;
    // Moves the position; false when the stream cannot seek.
    bool Seek(std::uint64_t position);
    // Writes all count bytes or throws CFileException naming the file.
    void Write(const void* buffer, std::uint64_t count);
    // Writes firstCount bytes of first, then secondCount bytes of second, in
    // one system call where it can; throws as Write does.
    void Write(const void* first, std::uint64_t firstCount, const void* second, std::uint64_t secondCount);
    std::uint64_t GetLength() const;
    std::uint64_t GetPosition() const;
    // Flushes written data to the disk; throws CFileException on failure.
    void Sync();
    // Closes the stream (a closed stream ignores this); throws CFileException
    // when the system reports a late write error on closing.
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }
    const std::string& GetFilePath() const { return m_strPath; }
    // The name that error messages give: the user's file when this stream
    // writes a temporary file in its place.
    void SetReportedName(std::string name) { m_strReportedName = std::move(name); }

    // Takes over an open descriptor (closing the stream it had); errors name
    // path.
    void Adopt(int fd, const std::string& path);
    int GetDescriptor() const { return m_nFd; }

    // Test hook: once `bytes` more bytes have been written by any stream of
    // the process, every further write fails with the given cause (after
    // writing the bytes still allowed) until a negative value turns it off.
    static void InjectWriteFailure(std::int64_t bytes, CFileException::Cause cause = CFileException::diskFull);

private:
    int m_nFd = -1;
    std::string m_strPath;
    std::string m_strReportedName;
};

// String-table ids of the file-error texts. They belong to this layer, as
// the ids of a system's own messages do; the program's string table supplies
// the texts under them.
constexpr unsigned IDS_FILE_DISK_FULL = 62001;
constexpr unsigned IDS_FILE_ERROR_REASON = 62002;
constexpr unsigned IDS_FILE_ERROR_GENERIC = 62003;
constexpr unsigned IDS_FILE_LINK_NOT_FOLLOWED = 62004;

// The text a file error shows, with the file's name in it (from the string
// table): the program's own reason when it has one, "Disk full while
// accessing <file>." for a full disk, "<system reason> while accessing
// <file>." for the others, and a generic text when the system gave no
// reason.
std::string FileErrorText(const CFileException& error);

// What a safe write is told besides its target.
struct CSafeWriteOptions {
    // The size of the new file, for the free-space check of a write in
    // place; 0 when not known (there is then no write in place).
    std::uint64_t nExpectedBytes = 0;
    // Decides on the file finally written, once symbolic links have been
    // followed (a check of its name, say); null accepts any.
    bool (*pAcceptFinal)(const std::string& path) = nullptr;
    // The reason a refusal of pAcceptFinal gives: a string-table id whose
    // text takes the target as %1 and the final file as %2 (0: none).
    unsigned nFinalRefusalId = 0;
    // The bytes every file this writer makes starts with (the signature of
    // its format), so that a temporary file left by a killed writer is told
    // from another program's file of the same name; empty: none is removed.
    std::string strSignature;
};

// Writes a file that replaces target only when complete. The new file is
// made in the final target's folder (following symbolic links) as an
// unnamed file, which an interruption of any kind leaves nowhere; it gets
// the old file's permission bits and, where the system lets the user set
// them, its owner and group, is synced, and Commit gives it its name: a new
// target's name at once, an existing target's through a short temporary
// name renamed over it. Where the file system has no unnamed files, it is
// made under a short temporary name, removed on failure and when the
// process is ended by TERM, INT or HUP (a kill -9 leaves it). Destroyed
// without Commit, the writer removes what it made, so a failed write leaves
// an existing target byte for byte as it was.
//
// The path is followed one component at a time, each through the folder
// reached so far, and a symbolic link anywhere on it is followed only as
// the system's protected-links rule would let it be opened for writing: in
// a folder that is sticky and writable by all, only a link owned by the user
// or by the folder's owner. The final file is opened once, without
// following links, and every later check and the write itself go through
// that descriptor, so a name swapped for a link during the save is never
// followed.
//
// When the target's folder cannot be written, or its entries cannot be
// replaced (an append-only folder, another user's file in a sticky one),
// but the file can be written, the file is written in place, after a check
// that its file system has room for the whole new file (and a reservation
// of that room where the system offers one): the one case that a crash or
// a failing disk can leave half written.
//
// Temporary files that killed writers leave are removed by a later commit
// into the folder, which looks only at the few names writers use, so its
// cost does not grow with the folder; a file is removed only when it is the
// user's own, unlocked, at least a minute old and starts with the signature.
class CSafeFileWriter {
public:
    CSafeFileWriter() = default;
    ~CSafeFileWriter();
    CSafeFileWriter(const CSafeFileWriter&) = delete;
    CSafeFileWriter& operator=(const CSafeFileWriter&) = delete;

    // Refuses (false, with the cause and the target's name in error when
    // given) when a link may not be followed or options refuse the final
    // file, when an existing target cannot be written or is not a regular
    // file, or when the new file cannot be made.
    bool Open(const std::string& target, const CSafeWriteOptions& options = {}, CFileException* error = nullptr);
    // The stream to write into; its errors name the target.
    CFile& File() { return m_file; }
    // Syncs the new file, without putting it in place yet; throws
    // CFileException naming the target on failure.
    void Finish();
    // Finish (if not yet done), then puts the new file in place; throws
    // CFileException on failure, leaving the target unchanged.
    void Commit();
    // Removes the new file now.
    void Abandon();
    // True when the target is written in place.
    bool IsInPlace() const { return m_eMode == EMode::inPlace; }

    // Commits writers together: all are synced first, then put in place one
    // right after the other, and their folders synced last, so the time in
    // which an interruption leaves some targets replaced and some not is no
    // longer than the renames. The replaced files stay open until the last
    // rename is done, so that none of the renames waits for the file system
    // to free a replaced file. Throws CFileException on the first failure;
    // targets already replaced stay replaced.
    static void CommitAll(CSafeFileWriter* const* writers, int count);

    // Test hook: writers make named temporary files, as on a file system
    // without unnamed ones.
    static void UseNamedTemporaryFiles(bool named);

    // Test hook: the moments at which a test may change the folder or look
    // at the process (null: none). checked: the target has been checked
    // and nothing is yet opened for writing; renamed: one writer of a
    // CommitAll has replaced its target.
    enum class EStep { checked, renamed };
    static void SetStepHook(void (*hook)(EStep step, const std::string& target));

private:
    enum class EMode { none, unnamed, named, inPlace };

    // The steps of Open; each gives 0 or the errno value it refuses with.
    int ResolveTarget(const std::string& target);
    int CheckTarget() const;
    bool FolderKeepsEntries() const;
    bool CanReplaceTarget() const;
    int MakeNewFile();
    int OpenInPlace(const CSafeWriteOptions& options);
    int TakeOverOwnership();
    // Links the new file as name in its folder; 0 or the errno value.
    int LinkAs(const std::string& name) const;
    // Gives an unnamed file that replaces an existing target its temporary
    // name.
    void Link();
    // Puts the new file in place: a new target's name linked at once, or the
    // temporary file renamed over the final file.
    void Rename();
    void SyncFolder() const;
    void CloseDescriptors();

    CFile m_file;
    EMode m_eMode = EMode::none;
    std::string m_strTarget;  // the path the user named
    std::string m_strFinal;   // the final file as reached, links followed
    std::string m_strName;    // its name within its folder
    int m_nFolder = -1;       // the final file's folder (a path descriptor)
    int m_nOld = -1;          // the existing final file (a path descriptor)
    struct stat m_oldInfo {}; // what m_nOld is
    std::string m_strTemp;    // the temporary name within the folder, once there is one
    std::string m_strSignature;
    int m_nCleanupSlot = -1; // the temporary name's entry for signal cleanup
    bool m_bFinished = false;
};
