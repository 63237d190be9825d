// The platform layer's files: written whole or not at all, read back, and
// told apart by identity rather than by name. Built for Linux and, under
// Wine, for Windows, where names pass through UTF-16.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zrsp/platform/file_identity.h"
#include "zrsp/platform/readable_file.h"
#include "zrsp/platform/replacement_file.h"
#include "zrsp/platform/writable_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace zrsp::platform;

// Names are UTF-8 throughout: one with letters outside ASCII checks the
// conversions on Windows.
const std::string kNonAscii =
    "r\xC3\xA9"
    "cording-\xE6\x97\xA5\xE6\x9C\xAC.bin";

// Each test runs in a fresh fixture object with a directory of its own, so files left by one test
// cannot change the listing another one checks. Tests name files through Path(), write and read
// them with plain streams, and so check the platform classes against an independent reader.
class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // create_directories() also accepts a directory that exists already, so the random number
        // is what keeps runs at the same time apart.
        dir_ = fs::temp_directory_path() / ("zrsp-platform-" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Joining does not normalize: "sub/../x" keeps its dots, which the identity test needs in
    // order to have two spellings of one file.
    std::string Path(const std::string& utf8Name) const {
        return (dir_ / fs::u8path(utf8Name)).u8string();
    }
    static void Put(const std::string& path, const std::string& bytes) {
        // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before the caller goes on. Binary mode keeps Windows from changing
        // line ends.
        std::ofstream(fs::u8path(path), std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so a missing target fails the
    // comparison with the expected bytes instead of throwing.
    static std::string Get(const std::string& path) {
        std::ifstream in(fs::u8path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Lists the top level only, in whatever order the system gives. The tests compare it with no
    // name or a single one; a longer list would need sorting first.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().u8string());
        return names;
    }

    fs::path dir_;
};

TEST_F(PlatformFiles, ReplacementAppearsOnlyWhenMovedIntoPlace) {
    for (const std::string& name : {std::string("out.mkv"), kNonAscii}) {
        SCOPED_TRACE(name);
        const std::string target = Path(name);
        Put(target, "old");
        ReplacementFile out;
        ASSERT_EQ(ReplacementFile::Create(target, &out), 0);
        ASSERT_EQ(out.file().Write("new bytes", 9), 0);
        ASSERT_EQ(out.Finish(), 0);
        // Written and flushed, but not yet in place: a reader still finds
        // the old file, and the new bytes lie beside it.
        EXPECT_EQ(Get(target), "old");
        EXPECT_EQ(Get(out.temporaryPath()), "new bytes");
        // A rename replaces a file in one step only within one file system, hence the check that
        // the temporary file shares the target's directory.
        EXPECT_EQ(fs::u8path(out.temporaryPath()).parent_path(), fs::u8path(target).parent_path());
        ASSERT_EQ(out.MoveIntoPlace(), 0);
        EXPECT_EQ(Get(target), "new bytes");
        // A single name left means that the temporary one is gone as well. Removing the target
        // afterwards lets the second round make the same check.
        EXPECT_EQ(Names(), std::vector<std::string>{name});
        fs::remove(fs::u8path(target));
    }
}

// The inner scopes end without MoveIntoPlace(), so the destructor has to clean up: once with
// unfinished output over an existing file, once after Finish() with no target there. A leftover
// temporary file would show in Names().
TEST_F(PlatformFiles, AbandonedReplacementLeavesTheTargetAsItWas) {
    const std::string existing = Path("kept.mp4");
    Put(existing, "recording");
    {
        ReplacementFile out;
        ASSERT_EQ(ReplacementFile::Create(existing, &out), 0);
        ASSERT_EQ(out.file().Write("partial", 7), 0);
    }
    {
        ReplacementFile out;
        ASSERT_EQ(ReplacementFile::Create(Path(kNonAscii), &out), 0);
        ASSERT_EQ(out.file().Write("partial", 7), 0);
        ASSERT_EQ(out.Finish(), 0);
    }
    EXPECT_EQ(Get(existing), "recording");
    EXPECT_EQ(Names(), std::vector<std::string>{"kept.mp4"});
}

TEST_F(PlatformFiles, ReplacementCanStartOverAndSeek) {
    const std::string target = Path("seek.mov");
    ReplacementFile out;
    ASSERT_EQ(ReplacementFile::Create(target, &out), 0);
    ASSERT_EQ(out.file().Write("first try", 9), 0);
    // Truncate() has to take the write position back to 0 too. Were it left at 9, "abcdef" would
    // land behind a gap of nine bytes.
    ASSERT_EQ(out.file().Truncate(), 0);
    ASSERT_EQ(out.file().Write("abcdef", 6), 0);
    // Writing after a seek overwrites and does not cut the file: "XY" replaces "cd" at offsets 2
    // and 3, and "ef" stays.
    ASSERT_EQ(out.file().Seek(2), 0);
    ASSERT_EQ(out.file().Write("XY", 2), 0);
    ASSERT_EQ(out.Finish(), 0);
    ASSERT_EQ(out.MoveIntoPlace(), 0);
    EXPECT_EQ(Get(target), "abXYef");
}

TEST_F(PlatformFiles, ReplacementInAMissingDirectoryFails) {
    ReplacementFile out;
    EXPECT_EQ(ReplacementFile::Create(Path("no-such-dir/out.mkv"), &out), ENOENT);
    // Create() must not make the missing directory either; it would be listed here.
    EXPECT_TRUE(Names().empty());
}

TEST_F(PlatformFiles, ReadsWhatWasWrittenAndSeeks) {
    const std::string path = Path(kNonAscii);
    Put(path, "0123456789");
    ReadableFile file;
    ASSERT_EQ(ReadableFile::Open(path, &file), 0);
    ReadableFile::Description what;
    ASSERT_EQ(file.Describe(&what), 0);
    EXPECT_EQ(what.kind, FileKind::kRegular);
    EXPECT_EQ(what.size, 10u);
    EXPECT_TRUE(what.seekable);
    char buffer[16] = {};
    size_t got = 0;
    ASSERT_EQ(file.Seek(6), 0);
    // Offset 6 of 10 leaves 4 bytes for a buffer of 16: a short read is a success with `got`
    // telling the length. The end of the file is a success too, with `got` set from 4 back to 0.
    ASSERT_EQ(file.Read(buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(std::string(buffer, got), "6789");
    ASSERT_EQ(file.Read(buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 0u);
}

TEST_F(PlatformFiles, OpeningWhatIsNoReadableFile) {
    ReadableFile file;
    EXPECT_EQ(ReadableFile::Open(Path("missing.bin"), &file), ENOENT);
    // A directory opens on some systems and not on others; either way it is
    // told as one.
    fs::create_directory(dir_ / "folder");
    const int error = ReadableFile::Open(Path("folder"), &file);
    if (error == 0) {
        ReadableFile::Description what;
        ASSERT_EQ(file.Describe(&what), 0);
        EXPECT_EQ(what.kind, FileKind::kDirectory);
    } else {
        EXPECT_EQ(error, EISDIR);
    }
}

TEST_F(PlatformFiles, SameFileByIdentityNotByName) {
    Put(Path(kNonAscii), "bytes");
    Put(Path("twin.bin"), "bytes");  // the same bytes, another file
    fs::create_directory(dir_ / "sub");
    // The directory "sub" has to exist, as the system may look it up before following "..".
    const std::string roundabout = Path("sub/../" + kNonAscii);
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {Path(kNonAscii), roundabout, true},
        {Path(kNonAscii), Path("twin.bin"), false},
        {Path(kNonAscii), Path("missing.bin"), false},
        // Only regular files count.
        {Path("sub"), Path("sub"), false},
    };
    // Each pair goes through StatusOf() first, so SameFile() sees what the names lead to and not
    // their text. A missing file equals nothing, and a directory does not even equal itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(SameFile(StatusOf(c.a), StatusOf(c.b)), c.same);
    }
    EXPECT_EQ(StatusOf(Path(kNonAscii)).size, 5u);
    EXPECT_EQ(StatusOf(Path("sub")).kind, FileKind::kDirectory);
    EXPECT_EQ(StatusOf(Path("missing.bin")).kind, FileKind::kMissing);
    // Names not yet created compare by their resolved directory.
    EXPECT_EQ(ComparableNewName(Path("sub/../new.mkv")), ComparableNewName(Path("new.mkv")));
    // The last part of the name is equal here; the directory alone must tell the two apart.
    EXPECT_NE(ComparableNewName(Path("sub/new.mkv")), ComparableNewName(Path("new.mkv")));
}

#ifdef _WIN32
// An existing file can be matched by identity, but a name not yet created has only its text, so
// ComparableNewName() has to level the case itself.
TEST_F(PlatformFiles, LetterCaseDoesNotMakeAnotherFile) {
    Put(Path("Camera.bin"), "bytes");
    EXPECT_TRUE(SameFile(StatusOf(Path("Camera.bin")), StatusOf(Path("CAMERA.BIN"))));
    EXPECT_EQ(ComparableNewName(Path("New.mkv")), ComparableNewName(Path("nEW.MKV")));
}
#else
TEST_F(PlatformFiles, LinksLeadToTheFileTheyName) {
    const std::string real = Path("real.bin");
    const std::string link = Path("link.bin");
    Put(real, "old");
    fs::create_symlink(fs::u8path(real), fs::u8path(link));
    ASSERT_EQ(::link(real.c_str(), Path("hard.bin").c_str()), 0);
    EXPECT_TRUE(SameFile(StatusOf(real), StatusOf(link)));
    EXPECT_TRUE(SameFile(StatusOf(real), StatusOf(Path("hard.bin"))));
    // Replacing through the link replaces the file it names; the link stays.
    ReplacementFile out;
    ASSERT_EQ(ReplacementFile::Create(link, &out), 0);
    // RealPath() is applied to the expected side because the temporary directory may itself lie
    // behind a link.
    EXPECT_EQ(out.target(), RealPath(real));
    ASSERT_EQ(out.file().Write("new", 3), 0);
    ASSERT_EQ(out.Finish(), 0);
    ASSERT_EQ(out.MoveIntoPlace(), 0);
    // Moving the new file onto the link's own path would have turned the link into a regular file
    // and left real.bin old.
    EXPECT_TRUE(fs::is_symlink(fs::u8path(link)));
    EXPECT_EQ(Get(link), "new");
}

TEST_F(PlatformFiles, ReplacementGetsTheUsualPermissions) {
    // A private temporary file would make a private output.
    const mode_t mask = ::umask(022);
    ReplacementFile out;
    ASSERT_EQ(ReplacementFile::Create(Path("out.mkv"), &out), 0);
    ASSERT_EQ(out.Finish(), 0);
    ASSERT_EQ(out.MoveIntoPlace(), 0);
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(Path("out.mkv").c_str(), &st), 0);
    // The usual mode 0666 less the umask 022 gives 0644, whereas mkstemp() creates files as 0600.
    // The mask 0777 drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(PlatformFiles, APipeIsReadButNotSeekable) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Three bytes fit into the pipe's own buffer, so this write returns although nobody is reading
    // yet.
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ::close(fds[1]);
    ReadableFile file = ReadableFile::FromDescriptor(fds[0], true);
    ReadableFile::Description what;
    ASSERT_EQ(file.Describe(&what), 0);
    EXPECT_EQ(what.kind, FileKind::kOther);
    EXPECT_FALSE(what.seekable);
    char buffer[8];
    size_t got = 0;
    ASSERT_EQ(file.Read(buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(std::string(buffer, got), "abc");
    // The only write end was closed above, so this read meets the end of the data. With it open,
    // the read would wait for more.
    ASSERT_EQ(file.Read(buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 0u);
}
#endif

}  // namespace
