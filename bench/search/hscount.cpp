// A yardstick for key sets: every key of a key file counted over a file with hyperscan, on several threads.
//
//   hscount KEYFILE FILE [THREADS]
//
// Prints KEY:COUNT for each key, as `hexpeek-find -c -f KEYFILE FILE` does. Each key (hex digit
// pairs, "?" a half-byte wildcard) becomes one pattern of hs_compile_multi with HS_FLAG_DOTALL and no
// start of match: the keys have fixed lengths, so a match's end names its start. The file is mapped
// and cut into chunks that overlap by the longest key's length - 1; a chunk counts the matches that
// start in it, so that every overlapping match is counted once.
#include <fcntl.h>
#include <hs/hs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kChunkBytes = std::size_t{8} << 20;

// The regex of a key: each pair a byte, a class of sixteen or any byte where it has a "?".
std::string KeyRegex(const std::string& key)
{
    std::string regex;
    char byte[8];
    for (std::size_t i = 0; i + 1 < key.size(); i += 2) {
        const char high = key[i];
        const char low = key[i + 1];
        if (high == '?' && low == '?') {
            regex += '.';
        } else if (high == '?') {
            regex += '[';
            for (unsigned h = 0; h < 16; ++h) {
                std::snprintf(byte, sizeof byte, "\\x%X%c", h, low);
                regex += byte;
            }
            regex += ']';
        } else if (low == '?') {
            std::snprintf(byte, sizeof byte, "[\\x%c0-", high);
            regex += byte;
            std::snprintf(byte, sizeof byte, "\\x%cF]", high);
            regex += byte;
        } else {
            regex += "\\x";
            regex += high;
            regex += low;
        }
    }
    return regex;
}

struct Chunk {
    std::vector<std::int64_t>* counts;
    const std::vector<std::size_t>* lengths;
    std::uint64_t ownEnd;  // a match counts when it starts before this offset of the chunk
};

int OnMatch(unsigned int id, unsigned long long, unsigned long long to, unsigned int, void* context)
{
    const auto* chunk = static_cast<const Chunk*>(context);
    if (to - (*chunk->lengths)[id] < chunk->ownEnd) {
        ++(*chunk->counts)[id];
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: hscount KEYFILE FILE [THREADS]\n");
        return 2;
    }
    std::vector<std::string> keys;
    std::ifstream keyFile(argv[1]);
    for (std::string line; std::getline(keyFile, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            keys.push_back(line);
        }
    }
    std::vector<std::string> regexes;
    std::vector<const char*> patterns;
    std::vector<unsigned> flags(keys.size(), HS_FLAG_DOTALL);
    std::vector<unsigned> ids;
    std::vector<std::size_t> lengths;
    std::size_t longest = 1;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        regexes.push_back(KeyRegex(keys[k]));
        lengths.push_back(keys[k].size() / 2);
        longest = std::max(longest, lengths.back());
        ids.push_back(static_cast<unsigned>(k));
    }
    for (const std::string& regex : regexes) {
        patterns.push_back(regex.c_str());
    }
    hs_database_t* database = nullptr;
    hs_compile_error_t* error = nullptr;
    if (hs_compile_multi(patterns.data(), flags.data(), ids.data(), static_cast<unsigned>(patterns.size()),
                         HS_MODE_BLOCK, nullptr, &database, &error) != HS_SUCCESS) {
        std::fprintf(stderr, "hscount: %s\n", error->message);
        return 2;
    }
    const int fd = open(argv[2], O_RDONLY);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        std::perror(argv[2]);
        return 2;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    const auto* data =
        static_cast<const char*>(size != 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : nullptr);
    const unsigned threads =
        argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : std::thread::hardware_concurrency();
    const std::size_t chunks = (size + kChunkBytes - 1) / kChunkBytes;
    std::atomic<std::size_t> next{0};
    std::vector<std::vector<std::int64_t>> counts(threads, std::vector<std::int64_t>(keys.size(), 0));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            hs_scratch_t* scratch = nullptr;
            if (hs_alloc_scratch(database, &scratch) != HS_SUCCESS) {
                return;
            }
            for (std::size_t c; (c = next.fetch_add(1)) < chunks;) {
                const std::size_t from = c * kChunkBytes;
                const std::size_t own = std::min(kChunkBytes, size - from);
                const std::size_t bytes = std::min(size - from, own + longest - 1);
                Chunk chunk{&counts[t], &lengths, own};
                hs_scan(database, data + from, static_cast<unsigned>(bytes), 0, scratch, OnMatch, &chunk);
            }
            hs_free_scratch(scratch);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::int64_t total = 0;
        for (const auto& perThread : counts) {
            total += perThread[k];
        }
        std::printf("%s:%lld\n", keys[k].c_str(), static_cast<long long>(total));
    }
    return 0;
}
