// Content identity of a source image file: the SHA-256 of its bytes as 64 lowercase hexadecimal characters.
//
// Source images are large and the same files are hashed again and again (when a job is recorded, and before a
// queued job prints), so digests live in one process-wide memo keyed by the path text as given. An entry is
// trusted while the file's stamp, its size and its nanosecond modification time, is unchanged: a file rewritten
// with other bytes but the same size and time keeps its old digest. That is the price of not reading hundreds of
// megabytes before every print. The stamp is the file's own (symbolic links are followed), so a changed target
// behind a link is noticed; the link's path still gets an entry of its own.
//
// The memo's lock guards only the look-up and the store; hashing runs outside it, so two threads that miss on
// one path both read the file and the later store wins with an equal digest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace jobs {

namespace FileHasher {

// Size in bytes and modification time in nanoseconds since the epoch.
struct Stamp {
    std::int64_t size = 0;
    std::int64_t modified = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

struct MemoEntry {
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::string digest;
    friend bool operator==(const MemoEntry&, const MemoEntry&) = default;
};

// Entries are replaced, never removed.
class DigestMemo {
public:
    std::optional<MemoEntry> entry(const std::string& path) const;
    void store(const std::string& path, MemoEntry entry);
    std::size_t count() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, MemoEntry> entries_;
};

// The one memo of the process, created empty on first use.
DigestMemo& memo();

// The file's stamp (following symbolic links); absent when its attributes cannot be read.
std::optional<Stamp> stamp(const std::filesystem::path& file);

// The digest of the file's bytes, from the memo when the stamp matches its entry (the file is then not read).
// Absent when the file cannot be opened or read (a folder included); nothing is then stored. A file whose
// attributes cannot be read is still hashed, and its digest is not memoised. Never throws.
std::optional<std::string> sha256Hex(const std::filesystem::path& file);

// The same digest, always computed from the bytes (1 MiB reads into one buffer), without the memo.
std::optional<std::string> streamingSHA256Hex(const std::filesystem::path& file);

// How many times this process has read a file for its digest; for tests.
std::uint64_t streamedDigestCount();

}  // namespace FileHasher

}  // namespace jobs
