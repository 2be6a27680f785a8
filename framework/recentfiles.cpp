/*
 * Keeps the recent paths in memory, newest at index 0, and moves them to and from numbered
 * settings entries. Add holds the list to its size limit and free of duplicates. ReadList and
 * WriteList share EntryName, so both use the same keys. Display names are worked out on request by
 * AbbreviatePath, and the stored paths stay whole.
 */
#include "recentfiles.h"

#include <QSettings>

#include <algorithm>

CRecentFileList::CRecentFileList(int size, std::string section, std::string entryFormat, int maxDisplayLength)
    : m_nSize(size)
    , m_strSection(std::move(section))
    , m_strEntryFormat(std::move(entryFormat))
    , m_nMaxDisplayLength(maxDisplayLength)
{
}

void CRecentFileList::Add(const std::string& path)
{
    if (path.empty())
        return;
    // Paths are compared exactly, so two spellings of one file are two entries.
    m_paths.erase(std::remove(m_paths.begin(), m_paths.end(), path), m_paths.end());
    m_paths.insert(m_paths.begin(), path);
    if (int(m_paths.size()) > m_nSize)
        m_paths.resize(std::size_t(m_nSize));
}

void CRecentFileList::Remove(int index)
{
    if (index >= 0 && index < GetCount())
        m_paths.erase(m_paths.begin() + index);
}

std::string CRecentFileList::GetDisplayName(int index) const
{
    if (index < 0 || index >= GetCount())
        return {};
    return AbbreviatePath(m_paths[std::size_t(index)], m_nMaxDisplayLength);
}

namespace {
QString EntryName(const std::string& format, int number)
{
    QString name = QString::fromStdString(format);
    return name.replace(QStringLiteral("%d"), QString::number(number));
}
} // namespace

void CRecentFileList::ReadList(QSettings& settings)
{
    m_paths.clear();
    settings.beginGroup(QString::fromStdString(m_strSection));
    for (int i = 1; i <= m_nSize; ++i) {
        const QString path = settings.value(EntryName(m_strEntryFormat, i)).toString();
        // Gaps close up: with entries 1 and 3 present, they become indexes 0 and 1.
        if (!path.isEmpty())
            m_paths.push_back(path.toStdString());
    }
    settings.endGroup();
}

void CRecentFileList::WriteList(QSettings& settings) const
{
    settings.beginGroup(QString::fromStdString(m_strSection));
    // An empty key removes everything in the current group; otherwise entries from a longer,
    // earlier list would survive and be read back.
    settings.remove(QString());
    for (int i = 0; i < GetCount(); ++i)
        settings.setValue(EntryName(m_strEntryFormat, i + 1), QString::fromStdString(m_paths[std::size_t(i)]));
    settings.endGroup();
}

// Tries ever shorter forms: the whole path, the first folder with as many trailing folders as fit,
// "..." with the file name, and last the file name alone, even when that exceeds maxLength.
std::string AbbreviatePath(const std::string& path, int maxLength)
{
    if (int(path.size()) <= maxLength)
        return path;
    const std::size_t lastSlash = path.find_last_of('/');
    if (lastSlash == std::string::npos)
        return path;
    const std::string fileName = path.substr(lastSlash + 1);
    // The leading part kept: the root and the first folder ("/home").
    const std::size_t firstEnd = path.find('/', path[0] == '/' ? 1 : 0);
    const std::string head = path.substr(0, firstEnd == std::string::npos ? 0 : firstEnd);
    std::string tail = "/" + fileName;
    // Add trailing folders while the result stays within maxLength.
    std::size_t end = lastSlash;
    while (end > firstEnd && firstEnd != std::string::npos) {
        const std::size_t start = path.find_last_of('/', end - 1);
        // The folder right after the head is not taken, since "..." has to replace at least one.
        if (start == std::string::npos || start <= firstEnd)
            break;
        const std::string candidate = path.substr(start, end - start) + tail;
        // The 4 is the length of "/...". For "/home/ann/pictures/holiday/beach.bmp" and a limit of
        // 30, adding "/holiday" gives 5 + 4 + 18 = 27 and is kept; adding "/pictures" gives 36 and
        // ends the loop.
        if (int(head.size() + 4 + candidate.size()) > maxLength)
            break;
        tail = candidate;
        end = start;
    }
    const std::string shortened = head + "/..." + tail;
    if (int(shortened.size()) <= maxLength)
        return shortened;
    if (int(fileName.size()) + 4 <= maxLength)
        return ".../" + fileName;
    return fileName;
}
