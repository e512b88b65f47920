#pragma once

// A folder of its own for a test, removed with everything in it afterwards.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

class TempFolder
{
public:
    explicit TempFolder(const std::string& prefix = "velmora-test-")
    {
        // A name nobody else holds: the clock and a count, retried on a clash
        // (no mkdtemp on every platform).
        static std::atomic<unsigned> count { 0 };
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            return;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const std::filesystem::path candidate
                = base / (prefix + std::to_string(now % 1000000007) + "-" + std::to_string(count++));
            if (std::filesystem::create_directory(candidate, error))
            {
                folder = candidate;
                return;
            }
        }
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool made() const { return !folder.empty(); }
    const std::filesystem::path& root() const { return folder; }
    std::filesystem::path file(const std::string& name) const { return folder / name; }
    std::string path(const std::string& name) const { return file(name).string(); }

private:
    std::filesystem::path folder;
};
