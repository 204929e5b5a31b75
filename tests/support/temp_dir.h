#pragma once

#include <filesystem>
#include <string>

namespace orvo_test {

// A fresh directory under $TMPDIR (else /tmp), removed with everything in it
// when the object goes away. Not thread-safe; one owner.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "orvo-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes `content` to a file below the directory, creating parents.
    std::filesystem::path writeFile(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

}  // namespace orvo_test
