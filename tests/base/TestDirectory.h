// A private directory under /tmp for one test, removed with everything in it afterwards.
// Under /tmp, and so free of dots, because log names split at the last dot of the whole path.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TestDirectory {
public:
    TestDirectory()
    {
        char pattern[] = "/tmp/orvane-test-XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~TestDirectory()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }
    // Regular files anywhere below the directory.
    int countFiles() const
    {
        int n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    }
    void clear() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            std::filesystem::remove_all(entry.path());
    }

private:
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;
    std::string m_path;
};
