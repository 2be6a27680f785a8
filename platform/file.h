// A file stream standing in for the framework's file class: open modes,
// reads that report the count read, writes that raise CFileException, and
// close on destruction.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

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

    // Test hook: once `bytes` more bytes have been written by any stream of
    // the process, every further write fails with the given cause (after
    // writing the bytes still allowed) until a negative value turns it off.
    static void InjectWriteFailure(std::int64_t bytes, CFileException::Cause cause = CFileException::diskFull);

private:
    int m_nFd = -1;
    std::string m_strPath;
    std::string m_strReportedName;
};

// Writes a file that replaces target only when complete: the data goes to a
// temporary file beside the final target (following a symbolic link), gets
// the old file's permission bits, is synced, and Commit renames it over the
// target. Destroyed without Commit, it removes the temporary file, so a
// failed write leaves an existing target byte for byte as it was.
class CSafeFileWriter {
public:
    CSafeFileWriter() = default;
    ~CSafeFileWriter();
    CSafeFileWriter(const CSafeFileWriter&) = delete;
    CSafeFileWriter& operator=(const CSafeFileWriter&) = delete;

    // Refuses (false) when an existing target cannot be opened for writing
    // or the temporary file cannot be made.
    bool Open(const std::string& target);
    // The stream to write into; its errors name the target.
    CFile& File() { return m_file; }
    // Syncs and closes the temporary file, without renaming yet; throws
    // CFileException naming the target on failure.
    void Finish();
    // Finish (if not yet done), then renames over the target; throws
    // CFileException on failure, leaving the target unchanged.
    void Commit();
    // Removes the temporary file now.
    void Abandon();

private:
    CFile m_file;
    std::string m_strTarget; // the path the user named
    std::string m_strFinal;  // target with symbolic links resolved
    std::string m_strTemp;
    bool m_bFinished = false;
};
