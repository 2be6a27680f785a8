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
#include <utility>
#include <vector>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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
        return diskFull;
    case EIO: return hardIO;
    default: return genericException;
    }
}

std::string FileErrorText(const CFileException& error)
{
    if (error.m_nReasonId != 0)
        return FormatString(LoadStringText(error.m_nReasonId), error.m_strFileName, error.m_strReasonArgument);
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
std::atomic<void (*)(CSafeFileWriter::EStep, const std::string&)> g_stepHook{nullptr};

void RunStepHook(CSafeFileWriter::EStep step, const std::string& target)
{
    if (const auto hook = g_stepHook.load())
        hook(step, target);
}

// Temporary files to remove when the process is ended by TERM, INT or HUP.
// The handler may run at any moment, so the table is fixed, its entries are
// claimed and released with atomics, and the handler calls unlinkat alone.
constexpr int kCleanupSlots = 32;
constexpr std::size_t kCleanupName = 64;

struct CCleanupSlot {
    std::atomic<int> nState{0}; // 0 free, 1 being filled, 2 holds a name
    int nFolder = -1;
    char name[kCleanupName];
};

CCleanupSlot g_cleanup[kCleanupSlots];
constexpr int kCleanupSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[3];

void RemoveTemporaryFiles(int signal)
{
    for (CCleanupSlot& slot : g_cleanup)
        if (slot.nState.load() == 2)
            ::unlinkat(slot.nFolder, slot.name, 0);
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

// Enters name in folder for removal on TERM, INT and HUP; the slot, or -1
// when the table is full.
int RegisterCleanup(int folder, const std::string& name)
{
    if (name.size() >= kCleanupName)
        return -1;
    InstallCleanup();
    for (int i = 0; i < kCleanupSlots; ++i) {
        int expected = 0;
        if (g_cleanup[i].nState.compare_exchange_strong(expected, 1)) {
            g_cleanup[i].nFolder = folder;
            std::memcpy(g_cleanup[i].name, name.c_str(), name.size() + 1);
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

// Temporary names: short whatever the target's name, and from a small set,
// so that finding what killed writers left takes a look at a few names
// rather than a listing of the folder. A complete new file is linked as
// .imagora-N.tmp just before it is renamed over an existing target; a file
// written under a name from the start (no unnamed files) is
// .imagora-N.part. Writers take the first free number; more writers at
// once in one folder than the set has names take random numbers past it,
// which no sweep looks at.
constexpr const char* TEMP_PREFIX = ".imagora-";
constexpr const char* LINKED_SUFFIX = ".tmp";
constexpr const char* NAMED_SUFFIX = ".part";
constexpr int kSweptNames = 16;
// A temporary file younger than this may belong to a writer that has only
// just made it and not yet locked it; a leftover waits this long.
constexpr time_t STALE_SECONDS = 60;

std::string TemporaryName(int attempt, const char* suffix)
{
    unsigned number = unsigned(attempt);
    if (attempt >= kSweptNames) {
        std::random_device seed;
        number = kSweptNames + seed() % 1000000000u;
    }
    return TEMP_PREFIX + std::to_string(number) + suffix;
}

// A descriptor closed with its scope unless released.
class CDescriptor {
public:
    explicit CDescriptor(int fd = -1)
        : m_nFd(fd)
    {
    }
    ~CDescriptor()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int Get() const { return m_nFd; }
    void Reset(int fd)
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
        m_nFd = fd;
    }
    int Release() { return std::exchange(m_nFd, -1); }

private:
    int m_nFd;
};

// The name by which the system reopens what a descriptor refers to,
// whatever has happened to its name since.
std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Removes what a killed writer left under name in folder: only the user's
// own regular file with one name, unlocked (every writer locks its file
// from the moment it has one), older than STALE_SECONDS and starting with
// the signature.
void RemoveIfStale(int folder, const char* name, const std::string& signature, time_t now)
{
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1
        || info.st_uid != ::geteuid() || now - info.st_mtime < STALE_SECONDS)
        return;
    const CDescriptor fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0)
        return;
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0 || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev
        || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return;
    std::string start(signature.size(), '\0');
    if (::pread(fd.Get(), start.data(), start.size(), 0) != ssize_t(start.size()) || start != signature)
        return;
    ::unlinkat(folder, name, 0);
}

// Removes the temporary files of writers that are gone from folder.
void RemoveStaleTemporaryFiles(int folder, const std::string& signature)
{
    if (signature.empty())
        return;
    const time_t now = ::time(nullptr);
    for (int number = 0; number < kSweptNames; ++number)
        for (const char* suffix : {LINKED_SUFFIX, NAMED_SUFFIX})
            RemoveIfStale(folder, TemporaryName(number, suffix).c_str(), signature, now);
}

bool FolderRefusesWriting(int error)
{
    return error == EACCES || error == EPERM;
}

// Whether a link lying in folder may be followed: in a folder that is
// sticky and writable by all, only a link of the user or of the folder's
// owner, as the protected-links rule says.
bool MayFollowLink(const struct stat& link, const struct stat& folder)
{
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The components of a path, last first, so that the walk takes them from
// the back.
void PushComponents(const std::string& path, std::vector<std::string>& pending)
{
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.find_last_of('/', end - 1);
        const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (end > begin)
            pending.push_back(path.substr(begin, end - begin));
        if (slash == std::string::npos)
            break;
        end = slash;
    }
}

// Reads the link that fd (opened without following it) is.
int ReadLinkOf(int fd, std::string& text)
{
    text.assign(4096, '\0');
    const ssize_t length = ::readlinkat(fd, "", text.data(), text.size());
    if (length < 0)
        return errno;
    if (length == 0 || std::size_t(length) >= text.size())
        return length == 0 ? ENOENT : ENAMETOOLONG;
    text.resize(std::size_t(length));
    return 0;
}

// What ResolveTarget gives for a link that the protected-links rule does
// not let it follow.
constexpr int LINK_NOT_FOLLOWED = -1;

int OpenPath(int folder, const char* name, int flags = 0)
{
    int fd;
    do
        fd = ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | flags);
    while (fd < 0 && errno == EINTR);
    return fd;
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

void CSafeFileWriter::SetStepHook(void (*hook)(EStep step, const std::string& target))
{
    g_stepHook = hook;
}

// Walks the target one component at a time, each looked up in the folder
// reached so far without following links, and follows the links on the way
// (the last one's too) itself, as the protected-links rule allows. Leaves
// the final file's folder in m_nFolder, its name in m_strName and, when it
// exists, the file itself in m_nOld, all as path descriptors that later
// renames on the way cannot change.
int CSafeFileWriter::ResolveTarget(const std::string& target)
{
    if (target.empty())
        return ENOENT;
    if (target.back() == '/')
        return EISDIR;
    std::vector<std::string> pending;
    PushComponents(target, pending);
    CDescriptor folder(::open(target[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return errno;
    // The folder reached so far as the user would write it, with a slash at
    // its end ("" for the current folder).
    std::string reached = target[0] == '/' ? "/" : "";
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        if (name == "." || name == "..") {
            if (last)
                return EISDIR;
            if (name == "..") {
                folder.Reset(OpenPath(folder.Get(), "..", O_DIRECTORY));
                if (folder.Get() < 0)
                    return errno;
                reached += "../";
            }
            continue;
        }
        CDescriptor entry(OpenPath(folder.Get(), name.c_str()));
        if (entry.Get() < 0) {
            const int error = errno;
            if (error != ENOENT || !last)
                return error;
            // A new file of that name.
            m_nFolder = folder.Release();
            m_strName = name;
            m_strFinal = reached + name;
            return 0;
        }
        struct stat info {};
        if (::fstat(entry.Get(), &info) != 0)
            return errno;
        if (S_ISLNK(info.st_mode)) {
            struct stat folderInfo {};
            if (::fstat(folder.Get(), &folderInfo) != 0)
                return errno;
            if (!MayFollowLink(info, folderInfo))
                return LINK_NOT_FOLLOWED;
            if (++links > 40)
                return ELOOP;
            std::string link;
            if (const int error = ReadLinkOf(entry.Get(), link))
                return error;
            if (link.back() == '/' && last)
                return EISDIR;
            PushComponents(link, pending);
            if (link[0] == '/') {
                folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.Get() < 0)
                    return errno;
                reached = "/";
            }
            continue;
        }
        if (last) {
            if (S_ISDIR(info.st_mode))
                return EISDIR;
            m_nFolder = folder.Release();
            m_nOld = entry.Release();
            m_oldInfo = info;
            m_strName = name;
            m_strFinal = reached + name;
            return 0;
        }
        if (!S_ISDIR(info.st_mode))
            return ENOTDIR;
        folder.Reset(entry.Release());
        reached += name + "/";
    }
    return ENOENT;
}

// An existing final file must be a regular file that the user may write;
// a file without any write permission is read-only, also for a user whom
// the system would let write it anyway. Nothing is opened for writing.
int CSafeFileWriter::CheckTarget() const
{
    if (m_nOld < 0)
        return 0;
    if (!S_ISREG(m_oldInfo.st_mode))
        return EACCES;
    if ((m_oldInfo.st_mode & 0222) == 0)
        return EACCES;
    if (::faccessat(AT_FDCWD, DescriptorPath(m_nOld).c_str(), W_OK, AT_EACCESS) == 0)
        return 0;
    // Without /proc, the name is asked, which is only a check.
    if (errno == ENOENT && ::faccessat(m_nFolder, m_strName.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    return errno;
}

bool CSafeFileWriter::FolderKeepsEntries() const
{
    const CDescriptor folder(::openat(m_nFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return folder.Get() >= 0 && ::ioctl(folder.Get(), FS_IOC_GETFLAGS, &flags) == 0
           && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Whether a rename over the existing final file will be allowed: not in a
// folder whose entries cannot be removed (append-only or immutable), nor,
// in a sticky folder, over another user's file in a folder the user does
// not own (unless the system lets the user, as it lets root).
bool CSafeFileWriter::CanReplaceTarget() const
{
    if (m_nOld < 0)
        return true;
    if (FolderKeepsEntries())
        return false;
    struct stat info {};
    if (::fstat(m_nFolder, &info) != 0)
        return true;
    const uid_t user = ::geteuid();
    return !(info.st_mode & S_ISVTX) || user == 0 || m_oldInfo.st_uid == user || info.st_uid == user;
}

// Makes the new file in the final file's folder, so that the rename stays
// within one file system: unnamed where the system can, otherwise under a
// temporary name. A new target gets 0666 less the umask.
int CSafeFileWriter::MakeNewFile()
{
    const mode_t createMode = m_nOld >= 0 ? 0600 : 0666;
    int failure = 0;
    if (!g_namedTemporaryFiles) {
        const int fd = ::openat(m_nFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
        if (fd >= 0) {
            m_eMode = EMode::unnamed;
            m_file.Adopt(fd, m_strFinal);
            return 0;
        }
        failure = errno;
        // File systems without unnamed files answer one of these.
        if (failure != EOPNOTSUPP && failure != EISDIR && failure != EINVAL)
            return failure;
    }
    // A file made under a name in a folder that keeps its entries could
    // never be renamed or removed again.
    if (FolderKeepsEntries())
        return EPERM;
    for (int attempt = 0; attempt < kSweptNames + 100; ++attempt) {
        // Entered for removal before it exists, so that no moment is left
        // in which a signal would leave it.
        const std::string temp = TemporaryName(attempt, NAMED_SUFFIX);
        m_nCleanupSlot = RegisterCleanup(m_nFolder, temp);
        const int fd =
            ::openat(m_nFolder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd >= 0) {
            m_strTemp = temp;
            m_eMode = EMode::named;
            m_file.Adopt(fd, m_strFinal);
            return 0;
        }
        failure = errno;
        ReleaseCleanup(m_nCleanupSlot);
        if (failure != EEXIST)
            return failure;
    }
    return EEXIST;
}

// Writes the existing final file in place, through the descriptor that was
// checked, if the whole new file fits on its disk.
int CSafeFileWriter::OpenInPlace(const CSafeWriteOptions& options)
{
    struct statvfs space {};
    if (::fstatvfs(m_nOld, &space) != 0)
        return errno;
    // The blocks of the old file are written over, so they count as free.
    const std::uint64_t free =
        std::uint64_t(space.f_bavail) * space.f_frsize + std::uint64_t(m_oldInfo.st_blocks) * 512;
    if (free < options.nExpectedBytes)
        return ENOSPC;
    // Reopened through the checked descriptor, not by name; without /proc,
    // by name without following a link, and then compared.
    constexpr int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    CDescriptor fd(::open(DescriptorPath(m_nOld).c_str(), flags));
    if (fd.Get() < 0 && errno == ENOENT)
        fd.Reset(::openat(m_nFolder, m_strName.c_str(), flags | O_NOFOLLOW));
    if (fd.Get() < 0)
        return errno;
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0 || opened.st_dev != m_oldInfo.st_dev || opened.st_ino != m_oldInfo.st_ino)
        return EACCES;
    // Reserve the room where the system can, so the write cannot run out
    // of it; the file's contents and size stay as they are.
    if (::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, off_t(options.nExpectedBytes)) != 0 && errno == ENOSPC)
        return ENOSPC;
    m_eMode = EMode::inPlace;
    m_file.Adopt(fd.Release(), m_strFinal);
    return 0;
}

// Gives the new file the old one's permission bits, and its owner and group
// where the system lets the user set them (root, or a group the user
// belongs to); a set-user-id or set-group-id bit stays only with the owner
// or group it was set for.
int CSafeFileWriter::TakeOverOwnership()
{
    if (m_nOld < 0)
        return 0;
    const int fd = m_file.GetDescriptor();
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return errno;
    if (now.st_uid != m_oldInfo.st_uid && ::fchown(fd, m_oldInfo.st_uid, m_oldInfo.st_gid) != 0
        && now.st_gid != m_oldInfo.st_gid)
        (void)!::fchown(fd, uid_t(-1), m_oldInfo.st_gid);
    else if (now.st_uid == m_oldInfo.st_uid && now.st_gid != m_oldInfo.st_gid)
        (void)!::fchown(fd, uid_t(-1), m_oldInfo.st_gid);
    if (::fstat(fd, &now) != 0)
        return errno;
    mode_t mode = m_oldInfo.st_mode & 07777;
    if (now.st_uid != m_oldInfo.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != m_oldInfo.st_gid)
        mode &= ~mode_t(S_ISGID);
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

bool CSafeFileWriter::Open(const std::string& target, const CSafeWriteOptions& options, CFileException* error)
{
    Abandon();
    m_strTarget = target;
    const auto refuse = [&](int osError, unsigned reasonId = 0, const std::string& argument = {}) {
        if (error) {
            *error = CFileException(CFileException::CauseFromErrno(osError), osError, target);
            error->m_nReasonId = reasonId;
            error->m_strReasonArgument = argument;
        }
        Abandon();
        return false;
    };

    if (const int failure = ResolveTarget(target))
        return failure == LINK_NOT_FOLLOWED ? refuse(EACCES, IDS_FILE_LINK_NOT_FOLLOWED) : refuse(failure);
    if (options.pAcceptFinal && !options.pAcceptFinal(m_strFinal))
        return refuse(EACCES, options.nFinalRefusalId, m_strFinal);
    if (const int failure = CheckTarget())
        return refuse(failure);
    m_strSignature = options.strSignature;
    RunStepHook(EStep::checked, target);

    int failure = CanReplaceTarget() ? MakeNewFile() : EPERM;
    if (failure != 0) {
        // A folder whose entries the user cannot change, holding a file the
        // user can write: write the file in place, if the whole new file
        // fits on its disk.
        if (m_nOld < 0 || !FolderRefusesWriting(failure) || options.nExpectedBytes == 0)
            return refuse(failure);
        if ((failure = OpenInPlace(options)) != 0)
            return refuse(failure);
        m_file.SetReportedName(target);
        return true;
    }
    // The lock tells later writers that the file's writer is alive.
    ::flock(m_file.GetDescriptor(), LOCK_EX | LOCK_NB);
    if ((failure = TakeOverOwnership()) != 0)
        return refuse(failure);
    m_file.SetReportedName(target);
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

int CSafeFileWriter::LinkAs(const std::string& name) const
{
    const std::string self = DescriptorPath(m_file.GetDescriptor());
    int linked = ::linkat(AT_FDCWD, self.c_str(), m_nFolder, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT)
        linked = ::linkat(m_file.GetDescriptor(), "", m_nFolder, name.c_str(), AT_EMPTY_PATH);
    return linked == 0 ? 0 : errno;
}

void CSafeFileWriter::Link()
{
    if (m_eMode != EMode::unnamed || !m_strTemp.empty() || m_nOld < 0)
        return;
    for (int attempt = 0; attempt < kSweptNames + 100; ++attempt) {
        const std::string temp = TemporaryName(attempt, LINKED_SUFFIX);
        m_nCleanupSlot = RegisterCleanup(m_nFolder, temp);
        const int failure = LinkAs(temp);
        if (failure == 0) {
            m_strTemp = temp;
            return;
        }
        ReleaseCleanup(m_nCleanupSlot);
        if (failure != EEXIST)
            throw CFileException(CFileException::CauseFromErrno(failure), failure, m_strTarget);
    }
    throw CFileException(CFileException::genericException, EEXIST, m_strTarget);
}

void CSafeFileWriter::Rename()
{
    if (m_eMode == EMode::inPlace) {
        m_eMode = EMode::none;
        m_file.Close();
        return;
    }
    // A new target is linked straight to its name; when another writer has
    // made the name meanwhile, the new file replaces it as an existing one.
    if (m_eMode == EMode::unnamed && m_strTemp.empty()) {
        const int failure = LinkAs(m_strName);
        if (failure == 0) {
            m_eMode = EMode::none;
            m_file.Close();
            return;
        }
        if (failure != EEXIST) {
            Abandon();
            throw CFileException(CFileException::CauseFromErrno(failure), failure, m_strTarget);
        }
        m_nOld = OpenPath(m_nFolder, m_strName.c_str());
        Link();
    }
    if (::renameat(m_nFolder, m_strTemp.c_str(), m_nFolder, m_strName.c_str()) != 0) {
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
    const CDescriptor folder(::openat(m_nFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0)
        ::fsync(folder.Get());
}

void CSafeFileWriter::CloseDescriptors()
{
    ReleaseCleanup(m_nCleanupSlot);
    for (int* fd : {&m_nOld, &m_nFolder})
        if (*fd >= 0)
            ::close(std::exchange(*fd, -1));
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
    for (int i = 0; i < count; ++i) {
        writers[i]->Rename();
        RunStepHook(EStep::renamed, writers[i]->m_strTarget);
    }
    for (int i = 0; i < count; ++i) {
        struct stat folder {};
        if (::fstat(writers[i]->m_nFolder, &folder) != 0)
            continue;
        bool synced = false;
        for (int j = 0; j < i && !synced; ++j) {
            struct stat other {};
            synced = ::fstat(writers[j]->m_nFolder, &other) == 0 && other.st_dev == folder.st_dev
                     && other.st_ino == folder.st_ino;
        }
        if (!synced) {
            writers[i]->SyncFolder();
            RemoveStaleTemporaryFiles(writers[i]->m_nFolder, writers[i]->m_strSignature);
        }
    }
    // The replaced files go only now, when the renames are done.
    for (int i = 0; i < count; ++i)
        writers[i]->CloseDescriptors();
}

void CSafeFileWriter::Abandon()
{
    try {
        m_file.Close();
    } catch (const CFileException&) {
        // The new file is removed below; its close error does not matter.
    }
    if (!m_strTemp.empty()) {
        ::unlinkat(m_nFolder, m_strTemp.c_str(), 0);
        m_strTemp.clear();
    }
    CloseDescriptors();
    m_eMode = EMode::none;
    m_bFinished = false;
}
