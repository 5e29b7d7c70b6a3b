// A fresh folder for one test, removed with everything in it when the test ends, and small
// helpers to fill it; shared by every suite. Under Windows it is made in the working folder with
// a short name, so that cases near the path limits keep their room; elsewhere it is made in the
// system's temporary folder.
#ifndef NOTARIX_TESTS_SCRATCH_DIR_H
#define NOTARIX_TESTS_SCRATCH_DIR_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

class ScratchDir {
  public:
    explicit ScratchDir(const std::string &prefix = "t") {
#ifdef _WIN32
        const std::filesystem::path root = std::filesystem::current_path();
#else
        const std::filesystem::path root = std::filesystem::temp_directory_path();
#endif
        // Tests run side by side: a name already taken is never reused.
        std::random_device seed;
        std::mt19937 random(seed());
        do {
            path_ = root / (prefix + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const {
        return path_;
    }
    std::string str() const {
        return path_.string();
    }
    // A path inside the folder, as text.
    std::string operator/(const std::string &relative) const {
        return (path_ / relative).string();
    }
    // The same in Windows form, with backslashes.
    std::wstring at(const std::wstring &relative) const {
        return (path_ / relative).make_preferred().wstring();
    }

    // Writes a file (making its folders) and returns its path.
    std::filesystem::path write(const std::filesystem::path &relative,
                                const std::string &bytes) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    std::filesystem::path copy_in(const std::filesystem::path &from,
                                  const std::filesystem::path &relative) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::copy_file(from, file);
        return file;
    }
    void mkdir(const std::filesystem::path &relative) const {
        std::filesystem::create_directories(path_ / relative);
    }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif
