// make_damaged_corpus FIXTURES DIR: writes the damaged tables and the fixture seeds as fuzz
// inputs, for fuzz_table_replay and as the fuzzer's starting corpus.

#include "support/DamagedCorpus.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_damaged_corpus FIXTURES-DIR OUTPUT-DIR\n");
        return 1;
    }
    try {
        if (!std::filesystem::is_directory(argv[1])) {
            std::fprintf(stderr, "%s: no fixtures there\n", argv[1]);
            return 1;
        }
        const std::size_t n = writeFuzzCorpus(argv[1], argv[2]);
        std::printf("wrote %zu inputs to %s\n", n, argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_damaged_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
