/*
 * Gives a file's SHA-256, reading the bytes again when the remembered digest no longer matches the
 * file. sha256Hex takes the stamp, looks for a memo entry under the same path text, and on a miss
 * calls streamingSHA256Hex and files the digest under the stamp it took first. A failed read comes
 * back as an absent value and leaves the memo as it was.
 */
#include "app/jobs/file_hasher.h"

#include "shared/documents/content_hash.h"

#include <sys/stat.h>

#include <atomic>
#include <exception>

using namespace documents;

namespace jobs {

namespace FileHasher {

namespace {

std::atomic<std::uint64_t> streamedDigests{0};

}  // namespace

std::optional<MemoEntry> DigestMemo::entry(const std::string& path) const {
    std::lock_guard guard(lock_);
    const auto found = entries_.find(path);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void DigestMemo::store(const std::string& path, MemoEntry entry) {
    std::lock_guard guard(lock_);
    // Emplace would keep the old entry of a changed file, and later calls would then miss and read
    // the file again.
    entries_.insert_or_assign(path, std::move(entry));
}

std::size_t DigestMemo::count() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

DigestMemo& memo() {
    // Never destroyed: the worker's queue may still hash while the process exits.
    static DigestMemo* const shared = new DigestMemo;
    return *shared;
}

std::optional<Stamp> stamp(const std::filesystem::path& file) {
    struct stat attributes {};
    if (::stat(file.c_str(), &attributes) != 0) return std::nullopt;
    const std::int64_t nanoseconds =
        static_cast<std::int64_t>(attributes.st_mtim.tv_sec) * 1'000'000'000 + attributes.st_mtim.tv_nsec;
    return Stamp{static_cast<std::int64_t>(attributes.st_size), nanoseconds};
}

std::optional<std::string> streamingSHA256Hex(const std::filesystem::path& file) {
    // Only regular files are read: a folder has no bytes, and a device or pipe could keep the reader waiting
    // (or reading) for ever.
    struct stat attributes {};
    // A failed stat does not end the call: the read below is still tried, and its own failure
    // gives the absent result.
    if (::stat(file.c_str(), &attributes) == 0 && !S_ISREG(attributes.st_mode)) return std::nullopt;
    try {
        // Counted before the read, so a failed attempt counts too.
        streamedDigests.fetch_add(1, std::memory_order_relaxed);
        return ContentHash::sha256ContentsOf(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> sha256Hex(const std::filesystem::path& file) {
    const std::string key = file.string();
    // Taken before the bytes are read: if the file changes during hashing, the entry holds the
    // older stamp and the next call reads again.
    const std::optional<Stamp> current = stamp(file);
    if (current) {
        if (const auto entry = memo().entry(key);
            entry && entry->size == current->size && entry->modified == current->modified) {
            return entry->digest;
        }
    }
    std::optional<std::string> digest = streamingSHA256Hex(file);
    if (digest && current) memo().store(key, MemoEntry{current->size, current->modified, *digest});
    return digest;
}

std::uint64_t streamedDigestCount() {
    return streamedDigests.load(std::memory_order_relaxed);
}

}  // namespace FileHasher

}  // namespace jobs
