#include "file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Write-fault injection shared by every stream of the process.
std::atomic<std::int64_t> g_injectBytes{-1};
std::atomic<int> g_injectCause{CFileException::diskFull};

int ErrnoForCause(CFileException::Cause cause)
{
    switch (cause) {
    case CFileException::diskFull: return ENOSPC;
    case CFileException::accessDenied: return EACCES;
    case CFileException::fileNotFound: return ENOENT;
    case CFileException::badPath: return ENOTDIR;
    default: return EIO;
    }
}

std::string DescribeError(CFileException::Cause cause, int osError, const std::string& fileName)
{
    std::string text = fileName.empty() ? std::string("file") : fileName;
    text += ": ";
    switch (cause) {
    case CFileException::diskFull: text += "the disk is full"; break;
    case CFileException::accessDenied: text += "access denied"; break;
    case CFileException::fileNotFound: text += "file not found"; break;
    case CFileException::badPath: text += "bad path"; break;
    case CFileException::hardIO: text += "hardware input/output error"; break;
    default: text += "file error"; break;
    }
    if (osError != 0) {
        text += " (";
        text += std::strerror(osError);
        text += ")";
    }
    return text;
}

// Directory part of a path ("." when there is none), and the name after it.
std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// ---- CFileException ----

CFileException::CFileException(Cause cause, int osError, std::string fileName)
    : m_cause(cause)
    , m_lOsError(osError)
    , m_strFileName(std::move(fileName))
    , m_strWhat(DescribeError(cause, osError, m_strFileName))
{
}

CFileException::Cause CFileException::CauseFromErrno(int error)
{
    switch (error) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return accessDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG: return diskFull;
    case EIO: return hardIO;
    default: return genericException;
    }
}

// ---- CFile ----

CFile::~CFile()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
}

bool CFile::Open(const std::string& path, unsigned flags, CFileException* error)
{
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    int openFlags = O_CLOEXEC;
    if (flags & modeReadWrite)
        openFlags |= O_RDWR;
    else if (flags & modeWrite)
        openFlags |= O_WRONLY;
    else
        openFlags |= O_RDONLY | O_NONBLOCK; // a FIFO must not hang the open; cleared below
    if (flags & modeCreate)
        openFlags |= O_CREAT | O_TRUNC;
    // shareDenyWrite has no mandatory counterpart on POSIX systems; other
    // programs can still write the file while it is open here.

    const auto fail = [&](int osError) {
        if (error)
            *error = CFileException(CFileException::CauseFromErrno(osError), osError, path);
        return false;
    };

    int fd;
    do
        fd = ::open(path.c_str(), openFlags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int osError = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(osError);
    }
    if (openFlags & O_NONBLOCK)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_nFd = fd;
    m_strPath = path;
    m_strReportedName.clear();
    return true;
}

std::uint64_t CFile::Read(void* buffer, std::uint64_t count)
{
    if (m_nFd < 0)
        return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    while (done < count) {
        // The system reads at most about 2 GiB per call.
        const std::size_t chunk = std::size_t(std::min<std::uint64_t>(count - done, 1u << 30));
        const ssize_t got = ::read(m_nFd, bytes + done, chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += std::uint64_t(got);
    }
    return done;
}

std::uint64_t CFile::ReadAt(void* buffer, std::uint64_t count, std::uint64_t offset) const
{
    if (m_nFd < 0)
        return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    while (done < count) {
        const std::size_t chunk = std::size_t(std::min<std::uint64_t>(count - done, 1u << 30));
        const ssize_t got = ::pread(m_nFd, bytes + done, chunk, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += std::uint64_t(got);
    }
    return done;
}

bool CFile::Seek(std::uint64_t position)
{
    return m_nFd >= 0 && ::lseek(m_nFd, off_t(position), SEEK_SET) == off_t(position);
}

void CFile::Write(const void* buffer, std::uint64_t count)
{
    Write(buffer, count, nullptr, 0);
}

void CFile::Write(const void* first, std::uint64_t firstCount, const void* second, std::uint64_t secondCount)
{
    const std::string& name = m_strReportedName.empty() ? m_strPath : m_strReportedName;
    if (m_nFd < 0)
        throw CFileException(CFileException::genericException, EBADF, name);
    const std::uint64_t count = firstCount + secondCount;
    std::uint64_t done = 0;
    while (done < count) {
        std::uint64_t chunk = std::min<std::uint64_t>(count - done, 1u << 30);
        const std::int64_t budget = g_injectBytes.load();
        if (budget >= 0 && std::uint64_t(budget) < chunk) {
            // Write what the budget allows, then fail as a full disk would.
            chunk = std::uint64_t(budget);
            if (chunk == 0) {
                const auto cause = CFileException::Cause(g_injectCause.load());
                throw CFileException(cause, ErrnoForCause(cause), name);
            }
        }
        // Both buffers go out in one call while the first is not done.
        iovec pieces[2];
        int used = 0;
        std::uint64_t left = chunk;
        if (done < firstCount) {
            const std::uint64_t take = std::min(left, firstCount - done);
            pieces[used++] = {const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(first) + done),
                              std::size_t(take)};
            left -= take;
        }
        if (left > 0) {
            const std::uint64_t offset = done + (chunk - left) - firstCount;
            pieces[used++] = {const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(second) + offset),
                              std::size_t(left)};
        }
        const ssize_t put =
            used == 1 ? ::write(m_nFd, pieces[0].iov_base, pieces[0].iov_len) : ::writev(m_nFd, pieces, used);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            const int osError = errno;
            throw CFileException(CFileException::CauseFromErrno(osError), osError, name);
        }
        if (put == 0)
            throw CFileException(CFileException::diskFull, ENOSPC, name);
        done += std::uint64_t(put);
        if (budget >= 0)
            g_injectBytes.fetch_sub(put);
    }
}

std::uint64_t CFile::GetLength() const
{
    struct stat info {};
    if (m_nFd < 0 || ::fstat(m_nFd, &info) != 0 || info.st_size < 0)
        return 0;
    return std::uint64_t(info.st_size);
}

std::uint64_t CFile::GetPosition() const
{
    if (m_nFd < 0)
        return 0;
    const off_t position = ::lseek(m_nFd, 0, SEEK_CUR);
    return position < 0 ? 0 : std::uint64_t(position);
}

void CFile::Sync()
{
    if (m_nFd < 0)
        return;
    if (::fsync(m_nFd) != 0) {
        const int osError = errno;
        // Files and pipes that cannot be synced have nothing to flush.
        if (osError == EINVAL || osError == EROFS)
            return;
        throw CFileException(CFileException::CauseFromErrno(osError), osError,
                             m_strReportedName.empty() ? m_strPath : m_strReportedName);
    }
}

void CFile::Close()
{
    if (m_nFd < 0)
        return;
    const int fd = m_nFd;
    m_nFd = -1;
    // close reports late write errors of some file systems; the descriptor is
    // gone either way.
    if (::close(fd) != 0 && errno != EINTR) {
        const int osError = errno;
        throw CFileException(CFileException::CauseFromErrno(osError), osError,
                             m_strReportedName.empty() ? m_strPath : m_strReportedName);
    }
}

void CFile::InjectWriteFailure(std::int64_t bytes, CFileException::Cause cause)
{
    g_injectCause = cause;
    g_injectBytes = bytes < 0 ? -1 : bytes;
}

// ---- CSafeFileWriter ----

CSafeFileWriter::~CSafeFileWriter()
{
    Abandon();
}

bool CSafeFileWriter::Open(const std::string& target)
{
    Abandon();
    m_strTarget = target;
    m_bFinished = false;

    // Follow symbolic links to the file they name, so the link survives and
    // the file behind it gets the new contents.
    std::string resolved = target;
    struct stat info {};
    bool exists = false;
    for (int depth = 0;; ++depth) {
        if (::lstat(resolved.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return false;
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            break;
        }
        if (depth >= 40)
            return false;
        std::string link(4096, '\0');
        const ssize_t length = ::readlink(resolved.c_str(), link.data(), link.size());
        if (length <= 0 || std::size_t(length) >= link.size())
            return false;
        link.resize(std::size_t(length));
        resolved = link[0] == '/' ? link : DirectoryOf(resolved) + "/" + link;
    }

    mode_t mode = 0666;
    if (exists) {
        if (!S_ISREG(info.st_mode))
            return false;
        // A file without any write permission is read-only, also for a user
        // whom the system would let write it anyway.
        if ((info.st_mode & 0222) == 0 || ::access(resolved.c_str(), W_OK) != 0)
            return false;
        const int probe = ::open(resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (probe < 0)
            return false;
        ::close(probe);
        mode = info.st_mode & 07777;
    }

    // The temporary file lies beside the final file so that the rename stays
    // within one file system. A new file gets 0666 less the umask from open.
    const std::string stem = DirectoryOf(resolved) + "/." + NameOf(resolved) + ".";
    std::random_device seed;
    std::mt19937 generator(seed());
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = stem + std::to_string(generator() % 1000000000u) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // Keep the file's owner and group where the system lets us; a user may
    // save a file that another owns, and it stays the owner's.
    if (exists && (info.st_uid != ::geteuid() || info.st_gid != ::getegid()))
        (void)!::fchown(fd, info.st_uid, info.st_gid);
    // The stream opens before the old file's bits apply, which may deny
    // writing to the owner of the process.
    const bool opened = m_file.Open(temp, CFile::modeWrite);
    const bool permitted = opened && (!exists || ::fchmod(fd, mode) == 0);
    ::close(fd);
    if (!permitted) {
        Abandon();
        ::unlink(temp.c_str());
        return false;
    }
    m_file.SetReportedName(target);
    m_strFinal = resolved;
    m_strTemp = temp;
    return true;
}

void CSafeFileWriter::Finish()
{
    if (m_bFinished)
        return;
    if (m_strTemp.empty())
        throw CFileException(CFileException::genericException, EBADF, m_strTarget);
    m_file.Sync();
    m_file.Close();
    m_bFinished = true;
}

void CSafeFileWriter::Commit()
{
    Finish();
    if (::rename(m_strTemp.c_str(), m_strFinal.c_str()) != 0) {
        const int osError = errno;
        Abandon();
        throw CFileException(CFileException::CauseFromErrno(osError), osError, m_strTarget);
    }
    m_strTemp.clear();
    // Make the rename itself durable; a failure here loses nothing already
    // written, so it is not reported.
    const int directory = ::open(DirectoryOf(m_strFinal).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

void CSafeFileWriter::Abandon()
{
    try {
        m_file.Close();
    } catch (const CFileException&) {
        // The temporary file is removed below; its close error does not matter.
    }
    if (!m_strTemp.empty()) {
        ::unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
    m_bFinished = false;
}
