// The reference results of the sample corpus (ORACLE.tsv) and its files, for the corpus tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

inline const std::filesystem::path& CorpusDir() {
    static const std::filesystem::path dir = CORVANE_CORPUS_DIR;
    return dir;
}

constexpr const char* kOracleNoValue = "-";

struct TOracleEntry {
    std::string Width, Height, Digest, Notes;
};

// relpath -> the columns the tests compare with.
inline std::map<std::string, TOracleEntry> ReadOracleTable() {
    std::map<std::string, TOracleEntry> rows;
    std::ifstream in(CorpusDir() / "ORACLE.tsv");
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, '\t');) cells.push_back(cell);
        if (header.empty()) {
            header = cells;
            continue;
        }
        auto col = [&](const char* name) -> std::string {
            for (size_t i = 0; i < header.size() && i < cells.size(); ++i)
                if (header[i] == name) return cells[i];
            return kOracleNoValue;
        };
        rows[col("relpath")] = {col("width"), col("height"), col("sha1_bgr8_frame0"), col("notes")};
    }
    return rows;
}

// Every file under the given corpus folders, as paths relative to the corpus, sorted.
inline std::vector<std::string> CorpusFiles(std::initializer_list<const char*> dirs) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* dir : dirs) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(CorpusDir() / dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) files.push_back(fs::relative(it->path(), CorpusDir()).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace corvane::testing
