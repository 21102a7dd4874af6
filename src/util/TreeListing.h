// The tree's directories as the running-program check listed them, just
// before the first pass: the pass takes a directory's entries from here, in
// place of reading it again, when the directory it opens is the one listed.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

class CTreeListing
{
public:
    // One directory: its entries as a walk that lets directories and hidden
    // entries through gives them ("." and ".." included), in the listing's
    // order; system entries are only counted.
    struct CDirectory
    {
        ULONGLONG index = 0;            // its file index when it was listed
        std::wstring names;             // each name followed by a null
        std::vector<DWORD> attributes;  // one per name
        int skipped = 0;                // system entries passed over
    };

    // A new listing of the tree at treePath (full, plain form).
    void Start(const std::wstring& treePath)
    {
        Clear();
        m_tree = treePath;
    }
    void Clear()
    {
        m_tree.clear();
        m_directories.clear();
    }
    // rel: the directory relative to the tree ("" for the tree, "\A\B").
    CDirectory& Add(const std::wstring& rel) { return m_directories[rel]; }
    const CDirectory* Find(const std::wstring& treePath, const std::wstring& rel) const
    {
        if (m_tree.empty() || treePath != m_tree)
            return nullptr;
        const auto found = m_directories.find(rel);
        return found == m_directories.end() ? nullptr : &found->second;
    }

private:
    std::wstring m_tree;
    std::map<std::wstring, CDirectory> m_directories;
};
