// The read cache's limits: it holds at most 32 files and 64 MiB, and when a
// new file would pass either, the least recently read files go first. A file
// of up to 2 MiB is kept with an index; a larger one is kept as its bytes
// alone and searched, because an index can cost far more than the file (a
// file of short key lines: over 16 bytes for each byte of the file) and a
// few large files would otherwise push everything else out.
//
// Whether a read was served from the cache shows in whether zksupt64.dll
// opened the file for it. The library's clock runs an hour ahead: a file
// written or changed within the past 2 seconds is never cached.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "library_clock.h"
#include "open_counter.h"
#include "support_fixture.h"
#include "zksupt.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kLargestIndexedFile = 2 * kMiB;
constexpr std::size_t kLargestFile = 16 * kMiB;  // the largest the library reads
constexpr int kMostFiles = 32;
constexpr ULONGLONG kClockAheadSeconds = 3600;

std::string Name(int i) { return std::to_string(i) + ".ini"; }

// "[s]" with k=<value>, padded with a comment line to `bytes` where that is
// more than the key needs.
std::string FileOfSize(int value, std::size_t bytes) {
    std::string content = "[s]\r\nk=" + std::to_string(value) + "\r\n";
    constexpr std::size_t kCommentFrame = 3;  // ';' and CRLF
    if (bytes >= content.size() + kCommentFrame) {
        content += ';';
        content.append(bytes - content.size() - 2, '-');
        content += "\r\n";
    }
    return content;
}

// The key the i-th line of a file of short key lines holds: four letters or
// digits, different for every line.
std::string ShortKey(std::size_t i) {
    constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t kBase = sizeof kDigits - 1;
    std::string key;
    for (int place = 0; place < 4; ++place, i /= kBase) key += kDigits[i % kBase];
    return key;
}

// Exactly `bytes` of key lines "abcd=", the kind of file whose index costs
// the most for its size, between a key at the start and a section at the
// end: k=first in [s] and last=yes in [t].
std::string ShortKeyFile(std::size_t bytes) {
    const std::string tail = "[t]\nlast=yes\n";
    std::string content = "[s]\nk=first\n";
    constexpr std::size_t kLine = 6;  // "abcd=\n"
    for (std::size_t i = 0; content.size() + kLine + 3 + tail.size() <= bytes; ++i) content += ShortKey(i) + "=\n";
    content += ';';
    content.append(bytes - content.size() - 1 - tail.size(), '-');
    content += '\n';
    return content + tail;
}

class CacheBudget : public zktest::SupportTest {
protected:
    // The file, read once, from the disk, so that it is cached.
    void PutCached(const std::string& file, const std::string& content) {
        Put(content, file.c_str());
        EXPECT_EQ(OpensReading(file, "s", "k"), 1) << file << " was read from the cache before it was cached";
    }

    // How often reading section/key of the file opened it (0: from the
    // cache), with what the read got.
    int OpensReading(const std::string& file, const char* section, const char* key, zktest::TextRead* got = nullptr) {
        zktest::TextRead read;
        const int opens =
            opens_.OpensOfDuring(Path(file.c_str()), [&] { read = ReadText(section, key, 256, kQuotes, file.c_str()); });
        if (got != nullptr) *got = read;
        return opens;
    }

    // Reads k of the i-th file: its number, and from the cache or not.
    int OpensReadingNumber(int i) {
        zktest::TextRead got;
        const int opens = OpensReading(Name(i), "s", "k", &got);
        EXPECT_EQ(got.status, SM_STATUS_OK) << Name(i);
        EXPECT_EQ(got.text, std::to_string(i)) << Name(i);
        return opens;
    }

    // `count` files of `bytes` each are all kept; after the first is read
    // again, one more file of `extraBytes` pushes the second out, and only
    // the second.
    void ExpectLeastRecentlyUsedGoesFirst(int count, std::size_t bytes, std::size_t extraBytes) {
        for (int i = 0; i < count; ++i) PutCached(Name(i), FileOfSize(i, bytes));
        for (int i = 0; i < count; ++i) EXPECT_EQ(OpensReadingNumber(i), 0) << Name(i) << " was not kept";
        ASSERT_EQ(OpensReadingNumber(0), 0);
        PutCached(Name(count), FileOfSize(count, extraBytes));
        // The one that went is read last: reading it again caches it again.
        for (int i = 0; i <= count; ++i) {
            if (i == 1) continue;
            EXPECT_EQ(OpensReadingNumber(i), 0) << Name(i) << " went instead of 1.ini";
        }
        EXPECT_EQ(OpensReadingNumber(1), 1) << "1.ini was the least recently used";
    }

    zktest::OpenCounter opens_;
    zktest::LibraryClockAhead clock_{GetModuleHandleA("zksupt64.dll"), kClockAheadSeconds};
};

TEST_F(CacheBudget, ThirtyThirdFileTakesTheLeastRecentlyUsedOnesPlace) {
    ExpectLeastRecentlyUsedGoesFirst(kMostFiles, 0, 0);
}

TEST_F(CacheBudget, FileThatWouldPassSixtyFourMiBTakesTheLeastRecentlyUsedOnesPlace) {
    // Four files just short of 16 MiB fill the budget but for a few KiB; the
    // smallest file kept as bytes is more than enough to pass it.
    constexpr std::size_t kSlack = 4096;
    ExpectLeastRecentlyUsedGoesFirst(4, kLargestFile - kSlack, kLargestIndexedFile + 1);
}

TEST_F(CacheBudget, FileOverTwoMiBIsKeptAsItsBytesAndReadRight) {
    const struct Case {
        const char* what;
        std::size_t bytes;
        bool allKept;
    } cases[] = {
        // Its index of short lines costs more than a third of the budget:
        // the last of the three files pushes the first out.
        {"2 MiB, indexed", kLargestIndexedFile, false},
        {"one byte over 2 MiB, kept as bytes", kLargestIndexedFile + 1, true},
    };
    constexpr int kFiles = 3;
    constexpr std::size_t kMiddleKey = 150'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content = ShortKeyFile(c.bytes);
        ASSERT_EQ(content.size(), c.bytes);
        auto name = [&](int i) { return std::to_string(c.bytes) + "-" + Name(i); };
        for (int i = 0; i < kFiles; ++i) PutCached(name(i), content);
        if (!c.allKept) {
            // Cached, and so large that it took the others' places.
            EXPECT_EQ(OpensReading(name(kFiles - 1), "s", "k"), 0);
            EXPECT_EQ(OpensReading(name(0), "s", "k"), 1);
            continue;
        }
        for (int i = 0; i < kFiles; ++i) EXPECT_EQ(OpensReading(name(i), "s", "k"), 0) << name(i);
        // Searched in the bytes: from the start, the middle and the end.
        zktest::TextRead got;
        EXPECT_EQ(OpensReading(name(0), "s", "k", &got), 0);
        EXPECT_EQ(got.text, "first");
        EXPECT_EQ(OpensReading(name(0), "s", ShortKey(kMiddleKey).c_str(), &got), 0);
        EXPECT_EQ(got.status, SM_STATUS_OK);
        EXPECT_EQ(got.text, "");
        EXPECT_EQ(OpensReading(name(0), "t", "LAST", &got), 0);
        EXPECT_EQ(got.text, "yes");
        EXPECT_EQ(OpensReading(name(0), "t", "absent", &got), 0);
        EXPECT_EQ(got.status, SM_STATUS_NOT_FOUND);
        EXPECT_EQ(ReadBool("t", "last", kQuotes, name(0).c_str()).value, 1);
    }
}

}  // namespace
