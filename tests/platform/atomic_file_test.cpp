#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <sys/stat.h>

#include "base/error.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

std::size_t entries(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(AtomicFile, CreatesReplacesAndKeepsPermissions) {
    test::TempFolder folder;
    const auto path = folder / "sub" / "f.txt";
    writeFileAtomically(path, "one", 0600);
    EXPECT_EQ(test::readFile(path), "one");
    EXPECT_EQ(modeOf(path), 0600u);

    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    writeFileAtomically(path, "two", 0600);
    EXPECT_EQ(test::readFile(path), "two");
    EXPECT_EQ(modeOf(path), 0664u);
    EXPECT_EQ(entries(folder / "sub"), 1u);
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoLeftovers) {
    test::TempFolder folder;
    const auto path = folder / "target";
    std::filesystem::create_directory(path);  // rename over a folder fails
    test::writeFile(path / "inside", "kept");
    EXPECT_THROW(writeFileAtomically(path, "new"), IoError);
    EXPECT_EQ(test::readFile(path / "inside"), "kept");
    EXPECT_EQ(entries(folder.path()), 1u);
}

// A save flushed later hands back the file it replaced, still open, so freeing it
// waits for the caller; the name holds the new contents at once. Nothing comes back
// for a durable save, a new file, or a link that stood at the name.
TEST(AtomicFile, ALaterFlushedSaveHandsBackTheReplacedFileOpen) {
    test::TempFolder folder;
    const auto path = folder / "list";
    test::writeFile(path, "old");
    UniqueFd replaced = writeFileAtomically(path, "new", 0600, FileModes::KeepExisting, FileFlush::Later);
    ASSERT_TRUE(replaced);
    char text[8] = {};
    EXPECT_EQ(::pread(replaced.get(), text, sizeof text, 0), 3);
    EXPECT_STREQ(text, "old");
    EXPECT_EQ(test::readFile(path), "new");
    EXPECT_FALSE(writeFileAtomically(path, "newer"));
    EXPECT_FALSE(writeFileAtomically(folder / "fresh", "x", 0600, FileModes::KeepExisting, FileFlush::Later));
    std::filesystem::create_symlink(path, folder / "link");
    EXPECT_FALSE(writeFileAtomically(folder / "link", "y", 0600, FileModes::KeepExisting, FileFlush::Later));
    EXPECT_EQ(test::readFile(path), "newer");
}

TEST(AtomicFile, ReadWholeFileTellsMissingFromUnreadable) {
    test::TempFolder folder;
    std::string text = "untouched";
    EXPECT_FALSE(readWholeFile(folder / "none", text));
    test::writeFile(folder / "f", std::string("a\0b", 3));
    EXPECT_TRUE(readWholeFile(folder / "f", text));
    EXPECT_EQ(text, std::string("a\0b", 3));
    EXPECT_THROW(readWholeFile(folder.path(), text), IoError);  // a folder cannot be read as a file
}

// The whole file, or its first maxBytes, whether its size is known beforehand (a
// file) or not (a pipe, as files under /proc are).
TEST(AtomicFile, ReadOpenFileTakesAllOrItsLimitWhateverTheSizeSays) {
    test::TempFolder folder;
    std::string big(100'000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
    test::writeFile(folder / "f", big);
    for (const std::size_t limit : {std::size_t{1'000'000}, big.size(), std::size_t{70'000}, std::size_t{10}}) {
        const int file = ::open((folder / "f").c_str(), O_RDONLY | O_CLOEXEC);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread writer([&] {
            for (std::size_t at = 0; at < big.size();) {
                const ssize_t n = ::write(ends[1], big.data() + at, std::min<std::size_t>(4096, big.size() - at));
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::close(ends[1]);
        });
        std::string fromFile, fromPipe;
        readOpenFile(file, folder / "f", fromFile, limit);
        readOpenFile(ends[0], "pipe", fromPipe, limit);
        for (char rest[4096]; ::read(ends[0], rest, sizeof rest) > 0;) {
        }  // what the limit left, so the writer ends
        writer.join();
        ::close(ends[0]);
        ::close(file);
        EXPECT_EQ(fromFile, big.substr(0, limit)) << limit;
        EXPECT_EQ(fromPipe, big.substr(0, limit)) << limit;
    }
}

}  // namespace
}  // namespace orvalo
