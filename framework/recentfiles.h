// The recent-file list: the most recently used paths, newest first, with
// the shortened names that the File menu shows.
#pragma once

#include <string>
#include <vector>

class QSettings;

class CRecentFileList {
public:
    // size entries kept, stored under section as entryFormat ("File%d",
    // numbered from 1), shown with at most maxDisplayLength characters.
    CRecentFileList(int size, std::string section, std::string entryFormat, int maxDisplayLength);

    // Puts path at the head, removing an older entry of the same path.
    void Add(const std::string& path);
    void Remove(int index);
    int GetCount() const { return int(m_paths.size()); }
    int GetSize() const { return m_nSize; }
    const std::string& operator[](int index) const { return m_paths[std::size_t(index)]; }
    // The menu text of entry index: its shortened path.
    std::string GetDisplayName(int index) const;

    void ReadList(QSettings& settings);
    void WriteList(QSettings& settings) const;

private:
    int m_nSize;
    std::string m_strSection;
    std::string m_strEntryFormat;
    int m_nMaxDisplayLength;
    std::vector<std::string> m_paths;
};

// Shortens path to at most maxLength characters by replacing folders after
// the first one with "...": "/home/ann/pictures/holiday/beach.bmp" becomes
// "/home/.../holiday/beach.bmp". The file name itself is never cut.
std::string AbbreviatePath(const std::string& path, int maxLength);
