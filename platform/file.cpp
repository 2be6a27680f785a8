#include "file.h"

#include "stringtable.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

std::string FileErrorText(const CFileException& error)
{
    if (error.m_cause == CFileException::diskFull)
        return FormatString(LoadStringText(IDS_FILE_DISK_FULL), error.m_strFileName);
    if (error.m_lOsError != 0)
        return FormatString(LoadStringText(IDS_FILE_ERROR_REASON), error.m_strFileName,
                            std::strerror(error.m_lOsError));
    return FormatString(LoadStringText(IDS_FILE_ERROR_GENERIC), error.m_strFileName);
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
    try {
        m_strPath = path;
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return false;
    }
    m_nFd = fd;
    m_strReportedName.clear();
    return true;
}

void CFile::Adopt(int fd, const std::string& path)
{
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = fd;
    m_strPath = path;
    m_strReportedName.clear();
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

namespace {

std::atomic<bool> g_namedTemporaryFiles{false};

// Temporary files to remove when the process is ended by TERM, INT or HUP.
// The handler may run at any moment, so the table is fixed, its entries are
// claimed and released with atomics, and the handler calls unlink alone.
constexpr int kCleanupSlots = 32;
constexpr std::size_t kCleanupPath = 4096;

struct CCleanupSlot {
    std::atomic<int> nState{0}; // 0 free, 1 being filled, 2 holds a path
    char path[kCleanupPath];
};

CCleanupSlot g_cleanup[kCleanupSlots];
constexpr int kCleanupSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[3];

void RemoveTemporaryFiles(int signal)
{
    for (CCleanupSlot& slot : g_cleanup)
        if (slot.nState.load() == 2)
            ::unlink(slot.path);
    // The signal then does what it did before: end the process, as a rule.
    for (int i = 0; i < 3; ++i)
        if (kCleanupSignals[i] == signal)
            ::sigaction(signal, &g_previous[i], nullptr);
    ::raise(signal);
}

void InstallCleanup()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int i = 0; i < 3; ++i) {
            struct sigaction action {};
            action.sa_handler = RemoveTemporaryFiles;
            ::sigemptyset(&action.sa_mask);
            for (int other : kCleanupSignals)
                ::sigaddset(&action.sa_mask, other);
            // A signal the process ignores stays ignored.
            struct sigaction current {};
            if (::sigaction(kCleanupSignals[i], nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
                ::sigaction(kCleanupSignals[i], &action, &g_previous[i]);
        }
    });
}

// Enters path for removal on TERM, INT and HUP; the slot, or -1 when the
// table is full.
int RegisterCleanup(const std::string& path)
{
    if (path.size() >= kCleanupPath)
        return -1;
    InstallCleanup();
    for (int i = 0; i < kCleanupSlots; ++i) {
        int expected = 0;
        if (g_cleanup[i].nState.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_cleanup[i].path, path.c_str(), path.size() + 1);
            g_cleanup[i].nState.store(2);
            return i;
        }
    }
    return -1;
}

void ReleaseCleanup(int& slot)
{
    if (slot >= 0)
        g_cleanup[slot].nState.store(0);
    slot = -1;
}

// Temporary names: short whatever the target's name. A complete new file
// is linked as .imagora-N.tmp just before its rename; a file written under
// a name from the start (no unnamed files) is .imagora-N.part.
constexpr const char* TEMP_PREFIX = ".imagora-";
constexpr const char* LINKED_SUFFIX = ".tmp";
constexpr const char* NAMED_SUFFIX = ".part";
// A .part file younger than this may be one that its writer has only just
// made and not yet locked.
constexpr time_t NAMED_GRACE_SECONDS = 60;

std::string TemporaryName(const std::string& folder, const char* suffix)
{
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    const unsigned number = (seed() ^ (counter.fetch_add(1) * 2654435761u)) % 1000000000u;
    return folder + "/" + TEMP_PREFIX + std::to_string(number) + suffix;
}

// Whether name is a temporary name of ours, and which kind.
bool IsTemporaryName(const char* name, bool& linked)
{
    const std::size_t prefix = std::strlen(TEMP_PREFIX);
    if (std::strncmp(name, TEMP_PREFIX, prefix) != 0)
        return false;
    const char* digits = name + prefix;
    const char* end = digits;
    while (*end >= '0' && *end <= '9')
        ++end;
    if (end == digits)
        return false;
    linked = std::strcmp(end, LINKED_SUFFIX) == 0;
    return linked || std::strcmp(end, NAMED_SUFFIX) == 0;
}

// Removes the temporary files of writers that are gone from folder. Every
// writer holds a lock on its file from the moment it has one, so a file of
// ours that can be locked belongs to a process that was killed (between the
// link and the rename of a complete file, or while writing under a name);
// only the user's own regular files are touched.
void RemoveStaleTemporaryFiles(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    const int directory = ::dirfd(listing);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        bool linked = false;
        if (!IsTemporaryName(entry->d_name, linked))
            continue;
        struct stat info {};
        if (::fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid() || (!linked && now - info.st_mtime < NAMED_GRACE_SECONDS))
            continue;
        const int fd = ::openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino
            && opened.st_dev == info.st_dev)
            ::unlinkat(directory, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

bool FolderRefusesWriting(int error)
{
    return error == EACCES || error == EPERM;
}

// Follows symbolic links from target to the file they finally name, as the
// system's protected-links rule allows: a link that lies in a sticky folder
// writable by all is followed only when it belongs to the user or to the
// folder's owner. Gives the final path, with info and exists describing it,
// or 0 and the reason.
int ResolveTarget(const std::string& target, std::string& resolved, struct stat& info, bool& exists)
{
    resolved = target;
    exists = false;
    for (int depth = 0;; ++depth) {
        if (::lstat(resolved.c_str(), &info) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return 0;
        }
        if (depth >= 40)
            return ELOOP;
        struct stat folder {};
        if (::stat(DirectoryOf(resolved).c_str(), &folder) != 0)
            return errno;
        const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
        if (shared && info.st_uid != ::geteuid() && info.st_uid != folder.st_uid)
            return EACCES;
        std::string link(4096, '\0');
        const ssize_t length = ::readlink(resolved.c_str(), link.data(), link.size());
        if (length <= 0 || std::size_t(length) >= link.size())
            return length < 0 ? errno : ENAMETOOLONG;
        link.resize(std::size_t(length));
        resolved = link[0] == '/' ? link : DirectoryOf(resolved) + "/" + link;
    }
}

// Whether the file system of folder has room for bytes more, counting the
// blocks the old file gives back.
bool HasRoomFor(const std::string& folder, std::uint64_t bytes, const struct stat& old)
{
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0)
        return false;
    const std::uint64_t free = std::uint64_t(space.f_bavail) * space.f_frsize;
    return free + std::uint64_t(old.st_blocks) * 512 >= bytes;
}

} // namespace

CSafeFileWriter::~CSafeFileWriter()
{
    Abandon();
}

void CSafeFileWriter::UseNamedTemporaryFiles(bool named)
{
    g_namedTemporaryFiles = named;
}

bool CSafeFileWriter::Open(const std::string& target, const CSafeWriteOptions& options, CFileException* error)
{
    Abandon();
    m_strTarget = target;
    m_bFinished = false;
    const auto refuse = [&](int osError) {
        if (error)
            *error = CFileException(CFileException::CauseFromErrno(osError), osError, target);
        return false;
    };

    // Follow symbolic links to the file they name, so the link survives and
    // the file behind it gets the new contents.
    std::string resolved;
    struct stat info {};
    bool exists = false;
    if (const int failure = ResolveTarget(target, resolved, info, exists))
        return refuse(failure);
    if (options.pAcceptFinal && !options.pAcceptFinal(resolved))
        return refuse(EACCES);

    mode_t mode = 0666;
    if (exists) {
        if (!S_ISREG(info.st_mode))
            return refuse(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
        // A file without any write permission is read-only, also for a user
        // whom the system would let write it anyway.
        if ((info.st_mode & 0222) == 0)
            return refuse(EACCES);
        if (::access(resolved.c_str(), W_OK) != 0)
            return refuse(errno);
        const int probe = ::open(resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (probe < 0)
            return refuse(errno);
        ::close(probe);
        mode = info.st_mode & 07777;
    }

    // The new file lies in the final file's folder, so that the rename stays
    // within one file system. A new target gets 0666 less the umask.
    const std::string folder = DirectoryOf(resolved);
    const mode_t createMode = exists ? 0600 : 0666;
    int fd = -1;
    int failure = 0;
    if (!g_namedTemporaryFiles) {
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
        failure = fd < 0 ? errno : 0;
        if (fd >= 0)
            m_eMode = EMode::unnamed;
    }
    // File systems without unnamed files answer one of these.
    if (fd < 0 && (g_namedTemporaryFiles || failure == EOPNOTSUPP || failure == EISDIR || failure == EINVAL)) {
        failure = 0;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            // Entered for removal before it exists, so that no moment is
            // left in which a signal would leave it.
            const std::string temp = TemporaryName(folder, NAMED_SUFFIX);
            m_nCleanupSlot = RegisterCleanup(temp);
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
            if (fd >= 0) {
                m_strTemp = temp;
                m_eMode = EMode::named;
                break;
            }
            failure = errno;
            ReleaseCleanup(m_nCleanupSlot);
            if (failure != EEXIST)
                break;
        }
    }
    if (fd < 0) {
        m_eMode = EMode::none;
        // A folder the user cannot write holding a file the user can: write
        // the file in place, if the whole new file fits on its disk.
        if (!exists || !FolderRefusesWriting(failure) || options.nExpectedBytes == 0)
            return refuse(failure);
        if (!HasRoomFor(folder, options.nExpectedBytes, info))
            return refuse(ENOSPC);
        fd = ::open(resolved.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return refuse(errno);
        // Reserve the room where the system can, so the write cannot run
        // out of it; the file's contents and size stay as they are.
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(options.nExpectedBytes)) != 0 && errno == ENOSPC) {
            ::close(fd);
            return refuse(ENOSPC);
        }
        m_eMode = EMode::inPlace;
        m_file.Adopt(fd, resolved);
        m_file.SetReportedName(target);
        m_strFinal = resolved;
        return true;
    }
    // The lock tells later writers that the file's writer is alive.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // Keep the file's owner and group where the system lets us; a user may
    // save a file that another owns, and it stays the owner's.
    if (exists && (info.st_uid != ::geteuid() || info.st_gid != ::getegid()))
        (void)!::fchown(fd, info.st_uid, info.st_gid);
    if (exists && ::fchmod(fd, mode) != 0) {
        const int osError = errno;
        ::close(fd);
        Abandon();
        return refuse(osError);
    }
    m_file.Adopt(fd, m_eMode == EMode::named ? m_strTemp : resolved);
    m_file.SetReportedName(target);
    m_strFinal = resolved;
    return true;
}

void CSafeFileWriter::Finish()
{
    if (m_bFinished)
        return;
    if (m_eMode == EMode::none)
        throw CFileException(CFileException::genericException, EBADF, m_strTarget);
    if (m_eMode == EMode::inPlace) {
        // The old file may have been longer than the new one.
        const std::uint64_t written = m_file.GetPosition();
        if (::ftruncate(m_file.GetDescriptor(), off_t(written)) != 0) {
            const int osError = errno;
            throw CFileException(CFileException::CauseFromErrno(osError), osError, m_strTarget);
        }
    }
    m_file.Sync();
    m_bFinished = true;
}

void CSafeFileWriter::Link()
{
    if (m_eMode != EMode::unnamed || !m_strTemp.empty())
        return;
    const std::string self = "/proc/self/fd/" + std::to_string(m_file.GetDescriptor());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryName(DirectoryOf(m_strFinal), LINKED_SUFFIX);
        m_nCleanupSlot = RegisterCleanup(temp);
        int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(m_file.GetDescriptor(), "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            m_strTemp = temp;
            return;
        }
        const int osError = errno;
        ReleaseCleanup(m_nCleanupSlot);
        if (osError != EEXIST)
            throw CFileException(CFileException::CauseFromErrno(osError), osError, m_strTarget);
    }
    throw CFileException(CFileException::genericException, EEXIST, m_strTarget);
}

void CSafeFileWriter::Rename()
{
    if (m_eMode == EMode::inPlace) {
        m_file.Close();
        m_eMode = EMode::none;
        return;
    }
    // The rename follows the link at once; the stream closes after it.
    if (::rename(m_strTemp.c_str(), m_strFinal.c_str()) != 0) {
        const int osError = errno;
        Abandon();
        throw CFileException(CFileException::CauseFromErrno(osError), osError, m_strTarget);
    }
    ReleaseCleanup(m_nCleanupSlot);
    m_strTemp.clear();
    m_eMode = EMode::none;
    m_file.Close();
}

void CSafeFileWriter::SyncFolder() const
{
    // Make the rename itself durable; a failure here loses nothing already
    // written, so it is not reported.
    const int directory = ::open(DirectoryOf(m_strFinal).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

void CSafeFileWriter::Commit()
{
    CSafeFileWriter* self = this;
    CommitAll(&self, 1);
}

void CSafeFileWriter::CommitAll(CSafeFileWriter* const* writers, int count)
{
    for (int i = 0; i < count; ++i)
        writers[i]->Finish();
    for (int i = 0; i < count; ++i)
        writers[i]->Link();
    for (int i = 0; i < count; ++i)
        writers[i]->Rename();
    for (int i = 0; i < count; ++i) {
        bool synced = false;
        for (int j = 0; j < i && !synced; ++j)
            synced = DirectoryOf(writers[j]->m_strFinal) == DirectoryOf(writers[i]->m_strFinal);
        if (!synced) {
            writers[i]->SyncFolder();
            RemoveStaleTemporaryFiles(DirectoryOf(writers[i]->m_strFinal));
        }
    }
}

void CSafeFileWriter::Abandon()
{
    try {
        m_file.Close();
    } catch (const CFileException&) {
        // The new file is removed below; its close error does not matter.
    }
    if (!m_strTemp.empty()) {
        ::unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
    ReleaseCleanup(m_nCleanupSlot);
    m_eMode = EMode::none;
    m_bFinished = false;
}
